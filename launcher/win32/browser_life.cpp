// Windows only: the window's browsers in their life. browser.cpp makes a browser one COM object at a time;
// here the window takes it, sets it up, lets it go, and brings the main one back once after its process
// ended by itself.
#include "window.h"

namespace lumenfold {

void WebViewWindow::finish_browser() {
  if (!creation_) return;
  const NewBrowser browser = creation_->finish();
  creation_.reset();
  if (!adopt_browser(browser, nullptr)) throw WindowError("the browser could not be created");
}

bool WebViewWindow::start_browser(bool* abandoned) {
  return adopt_browser(BrowserCreation(runtime_, profile_folder_, main_.frame).finish(), abandoned);
}

bool WebViewWindow::adopt_browser(const NewBrowser& browser, bool* abandoned) {
  if (abandoned) *abandoned = browser.abandoned;
  if (!browser.controller) return false;
  environment_ = browser.environment;
  browser_processes_.watch(environment_.Get());
  // Its process ended while it waited for the window (the host still starting): a closed browser, which
  // comes back as after any crash, once the window's loop runs.
  if (*browser.ended_before_taken) {
    main_.controller = browser.controller;
    on_process_failed(main_, kBrowserProcessExited);
    return true;
  }
  return set_up_browser(main_, browser.controller.Get());
}

// Takes its own reference to controller.
bool WebViewWindow::set_up_browser(FramedBrowser& window, ICoreWebView2Controller* controller) {
  if (!controller) return false;
  window.controller = controller;
  window.web_view = web_view_of(controller);
  if (!window.web_view || !turn_off_dev_tools(window.web_view.Get())) return false;
  // Reports from a browser that has already been replaced are old news.
  const int generation = browser_generation_;
  const auto process_failed =
      make_com<ProcessFailedHandler>([this, &window, generation](ICoreWebView2ProcessFailedEventArgs* args) {
        int kind = -1;
        if (generation == browser_generation_ && args && SUCCEEDED(args->get_ProcessFailedKind(&kind)))
          on_process_failed(window, kind);
      });
  EventRegistrationToken token{};
  window.web_view->add_ProcessFailed(process_failed.Get(), &token);
  // The first load that ends, whether the page or the runtime's error page, shows the window. A navigation
  // that was cancelled, or replaced before it completed, leaves nothing new to see.
  const auto completed =
      make_com<NavigationCompletedHandler>([&window](ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        int status = 0;
        if (!args || FAILED(args->get_IsSuccess(&success)) || FAILED(args->get_WebErrorStatus(&status)))
          return;
        if (!success && status == kWebErrorOperationCanceled) return;
        page_loaded(window);
      });
  window.web_view->add_NavigationCompleted(completed.Get(), &token);
  listen_for_new_windows(window);
  follow_full_screen(window);
  fit_browser(window);
  // A browser whose page loads while its window is hidden may stay blank once the window is shown
  // (WebView2Feedback #4763): it stays invisible, and so draws nothing, until its window is on screen.
  window.controller->put_IsVisible(window.minimized || window.show != ShowLife::kShown ? FALSE : TRUE);
  return true;
}

// The window forgets its controller before closing it: the focus that leaves the closing browser comes back
// to the window, which must not hand it to that browser again.
void release_browser(FramedBrowser& window) {
  const ComPtr<ICoreWebView2Controller> controller = std::move(window.controller);
  if (controller) controller->Close();
  window.web_view.Reset();
}

void WebViewWindow::on_process_failed(FramedBrowser& window, int kind) {
  if (kind != kBrowserProcessExited) {
    on_page_failed(window, kind);
    return;
  }
  // The browser process ended and took every browser with it. Bringing it back creates objects and runs a
  // loop of its own, so it waits for the window's loop; the posted message wakes that loop.
  if (life_ == BrowserLife::kSessionEnding) {
    life_ = BrowserLife::kGoneWithSession;
    return;
  }
  if (life_ != BrowserLife::kRunning) return;
  life_ = BrowserLife::kCrashed;
  PostMessageW(main_.frame, WM_NULL, 0, 0);
}

// Once per run: a new environment with the same options and folder, a new browser in the main window, the
// page. The windows the app had opened lost their pages with the browser, and close. A user who closes the
// window meanwhile ends the run as any close does.
void WebViewWindow::bring_browser_back() {
  const bool counted = life_ == BrowserLife::kCrashed;
  const bool again = counted && crash_returns_ > 0;
  if (counted) ++crash_returns_;
  life_ = BrowserLife::kRunning;
  ++browser_generation_;
  close_second_windows();
  release_browser(main_);
  environment_.Reset();
  main_.own_navigations_pending.clear();
  forget_hang(main_);
  bool abandoned = false;
  if (!again && start_browser(&abandoned)) {
    if (!url_.empty()) navigate_own(main_, url_.c_str());
    return;
  }
  if (abandoned && !main_.frame) return;
  life_ = BrowserLife::kFailed;
  release_browser(main_);
  if (main_.frame) DestroyWindow(main_.frame);
}

void WebViewWindow::release() {
  if (life_ != BrowserLife::kFailed) life_ = BrowserLife::kReleasing;
  creation_.reset();
  close_second_windows();
  release_browser(main_);
  environment_.Reset();
  // Our own teardown: the window's end must not ask the thread's loop to quit.
  if (main_.frame) DestroyWindow(main_.frame);
  main_.frame = nullptr;
  if (com_started_) CoUninitialize();
  com_started_ = false;
}

}  // namespace lumenfold
