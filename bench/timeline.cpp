// The benchmark's timeline of a start, preloaded alike into the launcher and the floor (and, through the
// environment they pass on, into the engine's processes). It adds "EVENT MONOTONIC_NS PID" lines to the file
// named by LUMENFOLD_BENCH_LOG, the bench host's own log:
//   gtk-up          GTK's initialisation has returned (gtk_init or gtk_init_check)
//   engine-loaded   libwebkit2gtk is in the process: when dlopen returns it, or, in a program linked to it,
//                   when this library starts (just before main)
//   web-process-up  a WebKitWebProcess has started
// Each program makes the same calls whether or not this is loaded; the calls it wraps cost a clock read and a
// write.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void note(const char* event) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = getenv("LUMENFOLD_BENCH_LOG");
  if (!path || !*path) return;
  char line[128];
  const int length = snprintf(line, sizeof line, "%s %lld %d\n", event,
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, getpid());
  const int log = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (log < 0) return;
  // One write of a short line to a file opened for appending: lines of several processes never mix.
  if (write(log, line, static_cast<size_t>(length)) < 0) {
  }
  close(log);
}

bool is_engine(const char* name) {
  return name && strstr(name, "libwebkit2gtk") != nullptr;
}

int find_engine(dl_phdr_info* info, size_t, void* found) {
  if (is_engine(info->dlpi_name)) *static_cast<bool*>(found) = true;
  return 0;
}

__attribute__((constructor)) void started() {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    exe[length] = '\0';
    const char* slash = strrchr(exe, '/');
    if (strncmp(slash ? slash + 1 : exe, "WebKitWebProcess", 16) == 0) note("web-process-up");
  }
  bool linked = false;
  dl_iterate_phdr(find_engine, &linked);
  if (linked) note("engine-loaded");
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* dlopen(const char* name, int flags) {
  static const auto real = next<void* (*)(const char*, int)>("dlopen");
  void* handle = real(name, flags);
  if (handle && is_engine(name)) note("engine-loaded");
  return handle;
}

int gtk_init_check(int* argc, char*** argv) {
  static const auto real = next<int (*)(int*, char***)>("gtk_init_check");
  const int ready = real(argc, argv);
  note("gtk-up");
  return ready;
}

void gtk_init(int* argc, char*** argv) {
  static const auto real = next<void (*)(int*, char***)>("gtk_init");
  real(argc, argv);
  note("gtk-up");
}
}
