// Windows only: closing the windows. WebView2 has no way to ask the page before it closes: Close ends it at
// once. A navigation runs the page's beforeunload first, with the runtime's own Leave/Stay dialog; the window
// closes once the navigation starts (NavigationStarting: the user left), and stays when the user stays, which
// the runtime does not tell. The user's close of the main window asks the pages of the windows the app opened
// first, one at a time, then its own. A browser closes before its window, as Microsoft's samples do it.
#include <algorithm>
#include <vector>

#include "../close_sequence.h"
#include "window.h"

namespace lumenfold {

void destroy_frame(FramedBrowser& window) {
  if (window.close == CloseLife::kClosing || !window.frame) return;
  window.close = CloseLife::kClosing;
  DestroyWindow(window.frame);
}

// The main window takes the windows it opened with it, first.
void WebViewWindow::close(FramedBrowser& window) {
  if (window.main) close_second_windows();
  release_browser(window);
  destroy_frame(window);
}

// A page that the runtime reports as not responding cannot answer; it closes without its question, as a
// browser closes a hung tab.
bool WebViewWindow::ask_to_leave(FramedBrowser& window) {
  if (!window.web_view || releasing() || page_hangs(window) ||
      FAILED(window.web_view->Navigate(L"about:blank")))
    return false;
  if (window.close == CloseLife::kOpen) window.close = CloseLife::kLeaving;
  // The runtime does not tell when the user stays; a page that runs a script again has answered.
  window.responded_since_leave = false;
  watch_for_response(window);
  return true;
}

void WebViewWindow::ask_next_window() {
  while (app_close_ == AppCloseLife::kAskingEachWindow) {
    // The main window, then the windows it opened, in the order they were opened.
    std::vector<FramedBrowser*> listed{&main_};
    for (const std::unique_ptr<FramedBrowser>& second : second_windows_) listed.push_back(second.get());
    std::vector<WindowBeingClosed> windows;
    for (const FramedBrowser* each : listed)
      windows.push_back({each->main, !each->frame || each->close == CloseLife::kClosing});
    const std::size_t next = next_page_to_ask(windows);
    if (next == kNoWindowToAsk) {
      app_close_ = AppCloseLife::kOpen;
      return;
    }
    FramedBrowser& window = *listed[next];
    if (window.main) {
      app_close_ = AppCloseLife::kOpen;
      if (!ask_to_leave(main_)) close(main_);
      return;
    }
    if (ask_to_leave(window)) {
      // Its question comes up in that window: in front, where the user sees it.
      SetForegroundWindow(window.frame);
      return;
    }
    close(window);  // no page to ask
  }
}

void WebViewWindow::close_second_windows() {
  while (!second_windows_.empty()) {
    FramedBrowser& second = *second_windows_.back();
    release_browser(second);
    if (second.frame && second.close != CloseLife::kClosing)
      destroy_frame(second);  // forgets the window, which takes it off the list
    else
      second_windows_.pop_back();
  }
}

void WebViewWindow::forget(FramedBrowser& window) {
  second_windows_.erase(
      std::remove_if(second_windows_.begin(), second_windows_.end(),
                     [&window](const std::unique_ptr<FramedBrowser>& each) { return each.get() == &window; }),
      second_windows_.end());
}

bool WebViewWindow::on_close_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM,
                                     LRESULT* result) {
  switch (message) {
    case WM_CLOSE:
      if (window.main && !releasing() && !second_windows_.empty()) {
        app_close_ = AppCloseLife::kAskingEachWindow;
        ask_next_window();
      } else {
        // The user's own close of a window the app opened is no step of the main window's close.
        if (!window.main) app_close_ = AppCloseLife::kOpen;
        if (!ask_to_leave(window)) close(window);
      }
      *result = 0;
      return true;
    case kCloseNowMessage: {
      const bool next = !window.main && wparam == kPageLetGo && app_close_ == AppCloseLife::kAskingEachWindow;
      close(window);
      if (next) ask_next_window();
      *result = 0;
      return true;
    }
    case WM_DESTROY:
      window.frame = nullptr;
      if (window.main && !releasing()) PostQuitMessage(0);
      return false;
  }
  return false;
}

}  // namespace lumenfold
