// Windows only: the launcher window on Win32 and WebView2.
#include "window.h"

#include <algorithm>
#include <utility>

#include "../placement.h"
#include "../texts.h"
#include "browser.h"
#include "dpi.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

constexpr wchar_t kWindowClass[] = L"LumenfoldWindow";

// Posted to a window that has questions to ask.
constexpr UINT kAskMessage = WM_APP + 1;

// "The ProcessFailed event will continue to be raised every few seconds" while a page does not respond, and
// "decide the threshold for your application to act upon it" (COREWEBVIEW2_PROCESS_FAILED_KIND): a long
// script or a busy machine is no reason to throw the page away. The user is asked after about 30 s; reports
// more than 15 s apart belong to different hangs.
constexpr DWORD kHangBeforeAsking = 30000;
constexpr DWORD kHangReportsApart = 15000;

bool session_ended = false;

// MinGW-w64 reads the fiber from the thread's information block in a way that GCC takes for an access out of
// bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void* current_fiber() {
  return GetCurrentFiber();
}
#pragma GCC diagnostic pop

}  // namespace

bool session_has_ended() {
  return session_ended;
}

namespace {

ScreenBox box_of(const RECT& rectangle) {
  return {rectangle.left, rectangle.top, rectangle.right - rectangle.left, rectangle.bottom - rectangle.top};
}

ScreenBox work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) {
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    return box_of(desktop);
  }
  return box_of(info.rcWork);
}

FrameInsets frame_of(HWND window, UINT dpi) {
  RECT frame{};
  add_frame_for_dpi(frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                    static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  return {-frame.left, -frame.top, frame.right, frame.bottom};
}

int scaled(int length, UINT dpi) {
  return static_cast<int>(length * static_cast<long long>(dpi) / 96);
}

void place(HWND window, const ScreenBox& box) {
  SetWindowPos(window, nullptr, box.x, box.y, box.width, box.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void size_window(HWND window, int width, int height) {
  const UINT dpi = dpi_of(window);
  RECT now{};
  GetWindowRect(window, &now);
  const ScreenBox wanted =
      box_around(now.left, now.top, scaled(width, dpi), scaled(height, dpi), frame_of(window, dpi));
  place(window, fit_to_work_area(wanted, work_area_of(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))));
}

void place_as_asked(HWND window, HWND opener, const OpenedWindowFeatures& asked) {
  if (!asked.has_position && !asked.has_size) return;
  // window.open speaks in the page's device-independent pixels, the opener's DPI.
  const UINT dpi = dpi_of(opener);
  OpenedWindowFeatures scaled_asked = asked;
  scaled_asked.left = scaled(asked.left, dpi);
  scaled_asked.top = scaled(asked.top, dpi);
  scaled_asked.width = scaled(asked.width, dpi);
  scaled_asked.height = scaled(asked.height, dpi);
  RECT now{};
  GetWindowRect(window, &now);
  const HMONITOR monitor =
      asked.has_position ? MonitorFromPoint({scaled_asked.left, scaled_asked.top}, MONITOR_DEFAULTTONEAREST)
                         : MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST);
  place(window, lumenfold::place_opened_window(scaled_asked, box_of(now), frame_of(window, dpi_of(window)),
                                               work_area_of(monitor)));
}

WebViewWindow::WebViewWindow(BrowserProcesses& browser_processes, const std::function<bool()>& stop_early)
    : browser_processes_(browser_processes) {
  main_.owner = this;
  main_.main = true;
  try {
    com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (!create_frame(main_)) throw WindowError("the window could not be created");
    // Loading the runtime is the step that a busy machine (an antivirus scan of its DLL) makes long.
    runtime_ = find_webview2_runtime();
    if (!runtime_.found()) throw WindowError("no WebView2 runtime");
    if (stop_early && stop_early()) throw WindowError("the host failed while the runtime loaded");
    profile_folder_ = user_data_folder();
    if (profile_folder_.empty()) throw WindowError("no folder for the browser profile");
    creation_ = std::make_unique<BrowserCreation>(runtime_, profile_folder_, main_.frame);
  } catch (...) {
    release();
    throw;
  }
}

WebViewWindow::~WebViewWindow() {
  release();
  *alive_ = false;
}

bool WebViewWindow::create_frame(FramedBrowser& app) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  app.frame = CreateWindowExW(0, kWindowClass, app.main ? L"" : widen(kProductName).c_str(),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &app);
  return app.frame != nullptr;
}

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
  return set_up_browser(main_, browser.controller.Get());
}

// Takes its own reference to controller.
bool WebViewWindow::set_up_browser(FramedBrowser& app, ICoreWebView2Controller* controller) {
  if (!controller) return false;
  app.controller = controller;
  app.web_view = web_view_of(controller);
  if (!app.web_view || !turn_off_dev_tools(app.web_view.Get())) return false;
  // Reports from a browser that has already been replaced are old news.
  const int generation = browser_generation_;
  const auto process_failed =
      make_com<ProcessFailedHandler>([this, &app, generation](ICoreWebView2ProcessFailedEventArgs* args) {
        int kind = -1;
        if (generation == browser_generation_ && args && SUCCEEDED(args->get_ProcessFailedKind(&kind)))
          on_process_failed(app, kind);
      });
  EventRegistrationToken token{};
  app.web_view->add_ProcessFailed(process_failed.Get(), &token);
  // WebView2 tells of no first paint: the first load that ends, whether the page or the runtime's error page,
  // shows the window. A navigation that was cancelled, or replaced before it completed, leaves nothing new to
  // see.
  const auto completed =
      make_com<NavigationCompletedHandler>([this, &app](ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        int status = 0;
        if (!args || FAILED(args->get_IsSuccess(&success)) || FAILED(args->get_WebErrorStatus(&status)))
          return;
        if (!success && status == kWebErrorOperationCanceled) return;
        app.page_loaded = true;
        show_when_ready(app);
      });
  app.web_view->add_NavigationCompleted(completed.Get(), &token);
  listen_for_new_windows(app);
  fit_browser(app);
  app.controller->put_IsVisible(app.minimized ? FALSE : TRUE);
  return true;
}

// The window forgets its controller before closing it: the focus that leaves the closing browser comes back
// to the window, which must not hand it to that browser again.
void WebViewWindow::release_browser(FramedBrowser& app) {
  const ComPtr<ICoreWebView2Controller> controller = std::move(app.controller);
  if (controller) controller->Close();
  app.web_view.Reset();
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

void WebViewWindow::fit_browser(FramedBrowser& app) {
  if (!app.controller || !app.frame || app.minimized) return;
  RECT client{};
  GetClientRect(app.frame, &client);
  app.controller->put_Bounds(client);
}

// The browser closes before its window, as Microsoft's samples do it; the main window takes the windows it
// opened with it, first.
void WebViewWindow::close(FramedBrowser& app) {
  if (app.main) close_second_windows();
  release_browser(app);
  destroy_frame(app);
}

// Once: a runtime call made while the frame is being destroyed (a browser creation that ends with E_ABORT)
// does not destroy it again.
void WebViewWindow::destroy_frame(FramedBrowser& app) {
  if (app.closing || !app.frame) return;
  app.closing = true;
  DestroyWindow(app.frame);
}

// WebView2 has no way to ask the page before it closes: Close ends it at once. A navigation runs the page's
// beforeunload first, with the runtime's own Leave/Stay dialog; the window closes once the navigation starts
// (NavigationStarting: the user left), and stays when the user stays, which the runtime does not tell.
bool WebViewWindow::ask_to_leave(FramedBrowser& app) {
  if (!app.web_view || releasing() || FAILED(app.web_view->Navigate(L"about:blank"))) return false;
  app.leaving = true;
  return true;
}

void WebViewWindow::ask_next_window() {
  while (closing_app_) {
    const auto next = std::find_if(
        second_windows_.begin(), second_windows_.end(),
        [](const std::unique_ptr<FramedBrowser>& each) { return each->frame && !each->closing; });
    if (next == second_windows_.end()) {
      closing_app_ = false;
      if (!ask_to_leave(main_)) close(main_);
      return;
    }
    FramedBrowser& second = **next;
    if (ask_to_leave(second)) {
      // Its question comes up in that window: in front, where the user sees it.
      SetForegroundWindow(second.frame);
      return;
    }
    close(second);  // no page to ask
  }
}

void WebViewWindow::close_second_windows() {
  while (!second_windows_.empty()) {
    FramedBrowser& second = *second_windows_.back();
    release_browser(second);
    if (second.frame && !second.closing)
      destroy_frame(second);  // forgets the window, which takes it off the list
    else
      second_windows_.pop_back();
  }
}

void WebViewWindow::forget(FramedBrowser& app) {
  second_windows_.erase(
      std::remove_if(second_windows_.begin(), second_windows_.end(),
                     [&app](const std::unique_ptr<FramedBrowser>& each) { return each.get() == &app; }),
      second_windows_.end());
}

void WebViewWindow::on_process_failed(FramedBrowser& app, int kind) {
  // The page's process ended: the runtime shows its error page, and loading the page again may bring it back,
  // once per load. A page that takes its renderer down every time keeps the error page.
  if (kind == kRenderProcessExited) {
    if (app.crashes.process_ended() == PageCrashes::Answer::kReload) reload_own(app, true);
    return;
  }
  if (kind == kRenderProcessUnresponsive) {
    on_unresponsive(app);
    return;
  }
  // The browser process ended and took every browser with it. Bringing it back creates objects and runs a
  // loop of its own, so it waits for the window's loop; the posted message wakes that loop.
  if (kind == kBrowserProcessExited) {
    if (life_ == BrowserLife::kSessionEnding) {
      life_ = BrowserLife::kGoneWithSession;
      return;
    }
    if (life_ != BrowserLife::kRunning) return;
    life_ = BrowserLife::kCrashed;
    PostMessageW(main_.frame, WM_NULL, 0, 0);
  }
}

void WebViewWindow::on_unresponsive(FramedBrowser& app) {
  const DWORD now = GetTickCount();
  if (!app.unresponsive_since || now - app.last_unresponsive > kHangReportsApart)
    app.unresponsive_since = now;
  app.last_unresponsive = now;
  if (now - app.unresponsive_since < kHangBeforeAsking || app.hang_question_pending) return;
  app.hang_question_pending = true;
  ask_later(app, Question{Question::kPageNotResponding, std::string(), nullptr});
}

void WebViewWindow::navigate_own(FramedBrowser& app, const wchar_t* url) {
  if (!app.web_view) return;
  app.own_navigations_pending.push_back(false);
  if (FAILED(app.web_view->Navigate(url))) app.own_navigations_pending.pop_back();
}

void WebViewWindow::reload_own(FramedBrowser& app, bool after_crash) {
  if (!app.web_view) return;
  app.own_navigations_pending.push_back(after_crash);
  if (FAILED(app.web_view->Reload())) app.own_navigations_pending.pop_back();
}

bool WebViewWindow::note_navigation(FramedBrowser& app, ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL redirected = FALSE;
  UINT64 id = 0;
  if (FAILED(args->get_IsRedirected(&redirected)) || FAILED(args->get_NavigationId(&id))) return false;
  // A redirect keeps its navigation's NavigationId.
  if (redirected) return app.has_own_navigation && id == app.own_navigation;
  // A new load. The launcher's own navigations are raised with IsUserInitiated too, as everything started
  // through the API is; they come in the order they were started.
  const bool own = !app.own_navigations_pending.empty();
  // The reload after a crash is known by its place in the queue: a page that crashed before the launcher's
  // first navigation had even started is reloaded once too, not twice.
  const bool crash_reload = own && app.own_navigations_pending.front();
  if (own) app.own_navigations_pending.pop_front();
  app.has_own_navigation = own;
  app.own_navigation = own ? id : 0;
  app.crashes.load_started(crash_reload ? PageCrashes::Load::kTheReload
                           : own        ? PageCrashes::Load::kLaunchersOwn
                                        : PageCrashes::Load::kPages);
  return own;
}

void WebViewWindow::ask_later(FramedBrowser& app, Question question) {
  app.questions.push_back(std::move(question));
  if (app.frame) PostMessageW(app.frame, kAskMessage, 0, 0);
}

// One question at a time; one asked while another is on screen waits for it.
void WebViewWindow::ask(FramedBrowser& app) {
  if (app.asking) return;
  app.asking = true;
  HWND window = app.frame;
  while (IsWindow(window) && !app.questions.empty()) {
    const Question question = app.questions.front();
    app.questions.pop_front();
    if (question.kind == Question::kOpenElsewhere) {
      ask_to_open(app, question.text);
    } else if (question.kind == Question::kTell) {
      MessageBoxW(window, widen(question.text).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONWARNING);
    } else if (question.kind == Question::kAppStopped) {
      if (MessageBoxW(window, widen(question.text).c_str(), widen(kProductName).c_str(),
                      MB_YESNO | MB_ICONWARNING) == IDYES &&
          question.act)
        question.act();
    } else {
      const int answer = MessageBoxW(window, widen(kPageNotRespondingQuestion).c_str(),
                                     widen(kProductName).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
      if (!IsWindow(window)) return;  // the window, and app with it, went meanwhile
      app.hang_question_pending = false;
      app.unresponsive_since = 0;
      if (answer == IDYES) reload_own(app);
    }
  }
  if (IsWindow(window)) app.asking = false;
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
  main_.has_own_navigation = false;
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

void WebViewWindow::set_title(const std::string& title) {
  if (main_.frame) SetWindowTextW(main_.frame, widen(title).c_str());
}

namespace {

constexpr UINT_PTR kTickTimer = 1;
// A page that has not loaded by then still gets its window, showing what it has.
constexpr UINT_PTR kShowTimer = 2;
constexpr UINT kShowAtTheLatest = 1000;

}  // namespace

// The window comes on screen once its page has loaded, or a second after its size was given, so that it is
// never seen empty when the page comes quickly.
void WebViewWindow::set_size(int width, int height) {
  if (!main_.frame) return;
  size_window(main_.frame, width, height);
  show_soon(main_);
}

void WebViewWindow::show_soon(FramedBrowser& app) {
  if (app.shown || app.show_asked) return;
  app.show_asked = true;
  if (app.page_loaded)
    show(app);
  else
    SetTimer(app.frame, kShowTimer, kShowAtTheLatest, nullptr);
}

void WebViewWindow::show_when_ready(FramedBrowser& app) {
  if (app.show_asked && app.page_loaded) show(app);
}

void WebViewWindow::show(FramedBrowser& app) {
  if (app.shown || !app.frame) return;
  KillTimer(app.frame, kShowTimer);
  app.shown = true;
  ShowWindow(app.frame, SW_SHOW);
  UpdateWindow(app.frame);
  SetFocus(app.frame);
  if (!app.main) return;
  if (std::exchange(present_when_shown_, false)) SetForegroundWindow(app.frame);
  if (on_shown_) std::exchange(on_shown_, nullptr)();
}

void WebViewWindow::navigate(const std::string& url) {
  url_ = widen(url);
  navigate_own(main_, url_.c_str());
}

// The loop runs on a fiber of its own. When the session ends, Windows may end the process as soon as
// WM_ENDSESSION returns; the handler then switches back to the caller's fiber, where the launch goes on (the
// host it started is stopped) and the process exits, all before that message returns.
void WebViewWindow::run(const std::function<void()>& tick) {
  if (session_ended) return;
  tick_ = &tick;
  if (main_.frame) SetTimer(main_.frame, kTickTimer, kTickMilliseconds, nullptr);
  const bool converted = !IsThreadAFiber();
  caller_fiber_ = converted ? ConvertThreadToFiber(nullptr) : current_fiber();
  loop_fiber_ = caller_fiber_ ? CreateFiber(0, loop_fiber_main, this) : nullptr;
  if (loop_fiber_) {
    SwitchToFiber(loop_fiber_);
    // The fiber of an ended session holds the handler that never returns; the process ends with it.
    if (!session_ended) {
      DeleteFiber(loop_fiber_);
      if (converted) ConvertFiberToThread();
    }
  } else {
    if (converted && caller_fiber_) ConvertFiberToThread();
    pump_messages();
  }
  loop_fiber_ = nullptr;
  caller_fiber_ = nullptr;
  tick_ = nullptr;
  if (loop_error_) std::rethrow_exception(std::exchange(loop_error_, nullptr));
  if (life_ == BrowserLife::kFailed) throw WindowError("the browser process ended and did not come back");
}

void CALLBACK WebViewWindow::loop_fiber_main(void* self_address) {
  auto* self = static_cast<WebViewWindow*>(self_address);
  // A fiber's function never returns: the caller deletes the fiber once it is back.
  for (;;) {
    try {
      self->pump_messages();
    } catch (...) {
      self->loop_error_ = std::current_exception();
    }
    SwitchToFiber(self->caller_fiber_);
  }
}

void WebViewWindow::pump_messages() {
  MSG message;
  while (main_.frame && !session_ended && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (browser_to_bring_back()) bring_browser_back();
  }
}

// The session ends: the browsers close before their windows, as on a close by the user, and the run ends.
void WebViewWindow::end_session() {
  if (session_ended) return;
  session_ended = true;
  life_ = BrowserLife::kReleasing;
  close(main_);
  if (loop_fiber_ && current_fiber() == loop_fiber_) SwitchToFiber(caller_fiber_);
}

void WebViewWindow::present() {
  if (!main_.frame) return;
  if (!main_.shown) {
    present_when_shown_ = true;
    return;
  }
  if (IsIconic(main_.frame)) ShowWindow(main_.frame, SW_RESTORE);
  SetForegroundWindow(main_.frame);
}

void WebViewWindow::show_notice(const std::string& text, const char*, std::function<void()> act) {
  ask_later(main_,
            Question{Question::kAppStopped, text + "\n\n" + kHostNoticeTexts.ask_restart, std::move(act)});
}

void WebViewWindow::tell_later(FramedBrowser& app, const std::string& text) {
  ask_later(app, Question{Question::kTell, text, nullptr});
}

LRESULT WebViewWindow::handle(FramedBrowser& app, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // A minimised window's browser is hidden, not shrunk to nothing: the page is told it is not visible,
      // and the runtime saves work and memory.
      if (wparam == SIZE_MINIMIZED) {
        if (app.controller && !app.minimized) app.controller->put_IsVisible(FALSE);
        app.minimized = true;
        break;
      }
      if (app.minimized && app.controller) app.controller->put_IsVisible(TRUE);
      app.minimized = false;
      fit_browser(app);
      break;
    case WM_MOVE:
    case WM_MOVING:
      // Drop-down lists, pop-ups and window.screenX follow the window.
      if (app.controller) app.controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      // Keys go to the page, on the first show and after every return to the window.
      if (app.controller) app.controller->MoveFocus(kMoveFocusProgrammatic);
      break;
    case WM_DPICHANGED: {
      // The client area keeps its size in device-independent pixels on the new monitor; WM_SIZE refits the
      // browser, and the runtime scales the page itself.
      // Where that does not fit the new monitor's work area, the window takes the largest size that does.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      place(window, fit_to_work_area(box_of(*suggested),
                                     work_area_of(MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST))));
      return 0;
    }
    case WM_TIMER:
      if (wparam == kShowTimer) {
        show(app);
        return 0;
      }
      // One tick at a time: a tick that waits (a restart) lets the loop run meanwhile.
      if (wparam == kTickTimer && app.main && tick_) {
        const std::function<void()>* tick = tick_;
        tick_ = nullptr;
        (*tick)();
        if (main_.frame) tick_ = tick;
        return 0;
      }
      break;
    case WM_QUERYENDSESSION:
      // Sign-out or shutdown may go ahead; nothing here holds it back.
      if (life_ == BrowserLife::kRunning) life_ = BrowserLife::kSessionEnding;
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) {
        // Every window of the run goes, app included; nothing of it is touched afterwards.
        end_session();
        return 0;
      }
      // Called off: a browser that went with the session comes back, and that is no crash.
      if (life_ == BrowserLife::kSessionEnding) life_ = BrowserLife::kRunning;
      if (life_ == BrowserLife::kGoneWithSession) {
        life_ = BrowserLife::kReturningUncounted;
        PostMessageW(main_.frame, WM_NULL, 0, 0);
      }
      return 0;
    case WM_CLOSE:
      if (app.main && !releasing() && !second_windows_.empty()) {
        // The windows the app opened go with this one: their pages are asked first.
        closing_app_ = true;
        ask_next_window();
        return 0;
      }
      // The user's own close of a window the app opened is no step of the main window's close.
      if (!app.main) closing_app_ = false;
      if (!ask_to_leave(app)) close(app);
      return 0;
    case kCloseNowMessage: {
      const bool next = !app.main && wparam == kPageLetGo && closing_app_;
      close(app);
      if (next) ask_next_window();
      return 0;
    }
    case kAskMessage:
      ask(app);
      return 0;
    case WM_DESTROY:
      app.frame = nullptr;
      if (app.main && !releasing()) PostQuitMessage(0);
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK WebViewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* app = reinterpret_cast<FramedBrowser*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!app || !app->owner || message == WM_NCCREATE) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The last message of the window: a window the app opened is forgotten with it.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
    if (!app->main) app->owner->forget(*app);
    return result;
  }
  return app->owner->handle(*app, window, message, wparam, lparam);
}

}  // namespace lumenfold
