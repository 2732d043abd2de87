#include "launch.h"

#include <exception>

#include "discovery.h"
#include "os.h"

namespace lumenfold {

std::string page_url(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

void Desktop::pause_while_host_starts() {
  pause_between_attempts();
}

namespace {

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
    desktop.show_error(kMessages.browser_missing);
    return 1;
  }
  return 0;
}

}  // namespace

int launch(const PathString& dir, Desktop& desktop) {
  int port = read_port(dir);
  HostHandle host{};
  // A host that already serves is only shown, never stopped.
  if (!(is_candidate_port(port) && port_open(port))) {
    host = start_host(dir);
    if (!host) {
      desktop.show_error(kMessages.interpreter_missing);
      return 1;
    }
    desktop.prepare_window();
    port = wait_port(dir, [&desktop] { desktop.pause_while_host_starts(); });
    if (port == 0) {
      desktop.show_error(kMessages.host_not_started);
      stop_host(host, 1);
      return 1;
    }
  }
  const std::string url = page_url(port);
  const int code = show_page(url, desktop);
  if (host) stop_host(host, 0);
  return code;
}

}  // namespace lumenfold
