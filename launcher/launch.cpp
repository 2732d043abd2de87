#include "launch.h"

#include <exception>

#include "discovery.h"
#include "os.h"

namespace lumenfold {

std::string page_url(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

bool Desktop::pause_while_host_starts() {
  return pause_between_attempts();
}

namespace {

// One start at a time per install directory: a second launch waits while the first one reads the port file,
// starts its host and waits for it, then finds that host in its own first check. The wait is bounded like a
// host's start; after it the launch goes on without the lock. False when the run was closed meanwhile.
bool take_start_lock(StartLock& lock, Desktop& desktop) {
  for (int attempt = 0; !lock.take(); ++attempt)
    if (attempt == kWaitAttempts || !desktop.pause_while_host_starts()) return attempt == kWaitAttempts;
  return true;
}

// A run being closed tells nothing more; a message already on screen is the desktop's to dismiss.
void tell(Desktop& desktop, const char* text) {
  if (!desktop.closing()) desktop.show_error(text);
}

// Returns 1 when any step of the window fails, 0 after the user closed it. The window is destroyed before
// this returns, so no browser is on screen while a message is shown or the host is stopped.
int show_page(const std::string& url, Desktop& desktop) {
  try {
    const std::unique_ptr<Window> window = desktop.open_window();
    window->set_title(kProductName);
    window->set_size(1280, 800);
    window->navigate(url);
    window->run();
  } catch (const std::exception&) {
    tell(desktop, kMessages.browser_missing);
    return 1;
  }
  return 0;
}

}  // namespace

int launch(const PathString& dir, Desktop& desktop) {
  StartLock lock(dir);
  if (!take_start_lock(lock, desktop)) return 1;
  int port = read_port(dir);
  // A host that already serves is only shown, never stopped.
  const bool serving = host_answers(port);
  HostHandle host{};
  if (!serving) {
    host = start_host(dir);
    if (host) {
      desktop.prepare_window();
      port = wait_port(dir, [&desktop] { return desktop.pause_while_host_starts(); });
    }
  }
  // This launch has made its check and its wait: another one may make its own.
  lock.release();
  if (!serving && !host) {
    tell(desktop, kMessages.interpreter_missing);
    return 1;
  }
  if (port == 0) {
    tell(desktop, kMessages.host_not_started);
    stop_host(host, 1);
    return 1;
  }
  // A run closed before its window opened shows none.
  const int code = desktop.closing() ? 0 : show_page(page_url(port), desktop);
  if (host) stop_host(host, 0);
  return code;
}

}  // namespace lumenfold
