// Preloaded into the launcher by a test: loading WebKitGTK takes as long as on a busy machine with a cold
// disk. Before the engine's library loads, the library that SLOW_ENGINE_LIBRARY names is loaded first; its
// constructor sleeps, and runs, as every library's constructor does, with the dynamic loader's lock held, as
// a slow load of the engine holds it while it maps and relocates. Everything else loads as usual.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  const char* slow = std::getenv("SLOW_ENGINE_LIBRARY");
  if (file && slow && std::strstr(file, "libwebkit2gtk")) real(slow, RTLD_NOW | RTLD_LOCAL);
  return real(file, mode);
}
