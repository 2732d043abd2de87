// Linux only: waits that keep GLib's main loop going, so that the windows stay alive and the engine's work on
// this thread goes on meanwhile; the kernel's notice of a change to a watched file ends one early.
#include <gio/gio.h>
#include <glib-unix.h>

#include <utility>

#include "../os.h"
#include "close_requests.h"

namespace lumenfold {

FileWatch::FileWatch(const PathString& path) : path_(path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (!monitor) return;
  monitor_ = monitor;
  g_signal_connect(monitor, "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer changed) {
                     *static_cast<bool*>(changed) = true;
                   }),
                   &changed_);
}

FileWatch::~FileWatch() {
  if (!monitor_) return;
  g_file_monitor_cancel(G_FILE_MONITOR(monitor_));
  g_object_unref(monitor_);
}

bool FileWatch::changed() {
  return std::exchange(changed_, false);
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

}  // namespace

bool wait_for_events(int milliseconds, FileWatch* watched, const std::function<bool()>& stop) {
  bool over = false;
  const guint timeout = g_timeout_add(static_cast<guint>(milliseconds), note_once, &over);
  bool woken = false;
  const guint signal_watch = wake_on_termination_signal(&woken);
  while (!over && !stop() && termination_signal() == 0 && !(watched && watched->changed()))
    g_main_context_iteration(nullptr, TRUE);
  if (!over) g_source_remove(timeout);
  if (signal_watch && !woken) g_source_remove(signal_watch);
  return true;
}

}  // namespace lumenfold
