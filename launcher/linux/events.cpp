// Linux only: waits that keep GLib's main loop going, so that the windows stay alive and the engine's work on
// this thread goes on meanwhile; the kernel's notice of a change to a watched file ends one early.
#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "../os.h"
#include "close_requests.h"

namespace lumenfold {

// The kernel's notices for the file's folder, read straight from inotify: GIO's file monitor passes them
// through its own thread, which after a quiet spell looks only every 100 ms, as long as the pause itself. A
// file written in place or renamed into place (as a host writes its port file) counts, and so does one
// removed.
FileWatch::FileWatch(const PathString& path) : path_(path) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return;
  gchar* folder = g_path_get_dirname(path.c_str());
  const bool added = inotify_add_watch(watch, folder,
                                       IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB |
                                           IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) >= 0;
  g_free(folder);
  if (!added) {
    close(watch);
    return;
  }
  descriptor_ = watch;
}

FileWatch::~FileWatch() {
  if (descriptor_ >= 0) close(descriptor_);
}

void FileWatch::read_notices() {
  if (descriptor_ < 0) return;
  gchar* name = g_path_get_basename(path_.c_str());
  alignas(inotify_event) char events[4096];
  ssize_t length;
  while ((length = read(descriptor_, events, sizeof events)) > 0)
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::strcmp(event->name, name) == 0) changed_ = true;
      if (event->mask & IN_Q_OVERFLOW) changed_ = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  g_free(name);
}

namespace {

gboolean note_once(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// A termination signal wakes the loop, even where no window listens for it yet; the signal stays noted.
guint wake_on_termination_signal(bool* woken) {
  if (termination_signal_fd() < 0) return 0;
  return g_unix_fd_add(
      termination_signal_fd(), G_IO_IN, [](gint, GIOCondition, gpointer flag) { return note_once(flag); },
      woken);
}

gboolean read_notices(gint, GIOCondition, gpointer watch) {
  static_cast<FileWatch*>(watch)->read_notices();
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool wait_for_events(int milliseconds, FileWatch* watched, const std::function<bool()>& stop) {
  bool over = false;
  const guint timeout = g_timeout_add(static_cast<guint>(milliseconds), note_once, &over);
  bool woken = false;
  const guint signal_watch = wake_on_termination_signal(&woken);
  // A notice about the watched folder wakes the loop and is read there; changed() says whether one was about
  // the file.
  const guint file_watch = watched && watched->descriptor() >= 0
                               ? g_unix_fd_add(watched->descriptor(), G_IO_IN, read_notices, watched)
                               : 0;
  while (!over && !stop() && termination_signal() == 0 && !(watched && watched->changed()))
    g_main_context_iteration(nullptr, TRUE);
  if (file_watch) g_source_remove(file_watch);
  if (!over) g_source_remove(timeout);
  if (signal_watch && !woken) g_source_remove(signal_watch);
  return true;
}

}  // namespace lumenfold
