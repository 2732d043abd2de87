// Windows only: new windows and addresses outside the app, gathered here and decided by navigation_verdict.
// A request for a new window (a link's target, window.open, "Open link in new window") for a page of the app
// opens another launcher window with its own browser in the same environment, handed back to the runtime so
// that window.open returns it; any other address goes to the program the user has for it through the shell,
// and the runtime opens no pop-up window of its own. A link the user follows to another site does the same;
// a page that sends its window or a frame to a listener of this machine that is not the user's own is
// stopped, and the window says why, and what a page fetches from one (an image, a script, a fetch, a
// worker's request) is answered by the launcher and never sent. window.close() closes a window the app
// opened, and is ignored in the main window.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "../discovery.h"
#include "../navigation.h"
#include "../texts.h"
#include "browser.h"
#include "frame.h"
#include "os_win32.h"
#include "window.h"

namespace lumenfold {

namespace {

std::string narrow(const wchar_t* text) {
  if (!text || !*text) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrowed(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrowed.data(), size, nullptr, nullptr);
  return narrowed;
}

// Takes a string the runtime gave in COM task memory.
std::string take_string(LPWSTR text) {
  std::string narrowed = narrow(text);
  CoTaskMemFree(text);
  return narrowed;
}

// False when no program took address. The system's own error box stays away: the launcher's window tells.
bool hand_to_default_program(const std::string& address, HWND owner) {
  const std::wstring target = widen(address);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof(execute);
  execute.fMask = SEE_MASK_FLAG_NO_UI;
  execute.hwnd = owner;
  execute.lpVerb = L"open";
  execute.lpFile = target.c_str();
  execute.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&execute) != FALSE;
}

// A number of the page's, kept within what the placement can add to without overflowing.
int bounded(UINT32 value) {
  return static_cast<int>(std::min<UINT32>(value, 1u << 20));
}

// What window.open asked for; nothing where the runtime does not tell.
OpenedWindowFeatures asked_features(ICoreWebView2NewWindowRequestedEventArgs* args) {
  OpenedWindowFeatures asked;
  ComPtr<ICoreWebView2WindowFeatures> features;
  if (FAILED(args->get_WindowFeatures(features.GetAddressOf())) || !features) return asked;
  BOOL has_position = FALSE, has_size = FALSE;
  UINT32 left = 0, top = 0, width = 0, height = 0;
  if (SUCCEEDED(features->get_HasPosition(&has_position)) && has_position &&
      SUCCEEDED(features->get_Left(&left)) && SUCCEEDED(features->get_Top(&top))) {
    asked.has_position = true;
    asked.left = bounded(left);
    asked.top = bounded(top);
  }
  if (SUCCEEDED(features->get_HasSize(&has_size)) && has_size && SUCCEEDED(features->get_Width(&width)) &&
      SUCCEEDED(features->get_Height(&height))) {
    asked.has_size = true;
    asked.width = bounded(width);
    asked.height = bounded(height);
  }
  return asked;
}

// The names of this machine a page may reach a listener by, as the runtime's filters of WebResourceRequested
// ("*" matches any characters); the handler tells ports and names apart.
constexpr const wchar_t* kLoopbackRequests[] = {
    L"http://127.0.0.1*", L"https://127.0.0.1*", L"http://localhost*", L"https://localhost*",
    L"http://[::1]*",     L"https://[::1]*",     L"http://0.0.0.0*",   L"https://0.0.0.0*",
};

std::string foreign_listener_text(const std::string& address) {
  return filled(kBrowserTexts.foreign_listener, origin_of(address));
}

}  // namespace

// Hands address to the program the user has for it, asking first where its destination says so; an address
// of the app or of nowhere opens nothing. Called from the runtime's handlers, so the question and the
// hand-off wait until the handler has returned: no loop of the thread's messages may run inside one.
void WebViewWindow::open_outside(FramedBrowser& window, const std::string& address, Destination destination) {
  switch (destination) {
    case Destination::kBrowser:
    case Destination::kMailProgram:
      hand_off_later(window, [&window, owner = window.frame, address] {
        if (!hand_to_default_program(address, IsWindow(owner) ? owner : nullptr) && IsWindow(owner))
          tell_later(window, filled(kBrowserTexts.no_program, address));
      });
      break;
    case Destination::kAskFirst:
      ask_later(window, Question{Question::kOpenElsewhere, outside_question(address),
                                 [&window, owner = window.frame, address](bool open) {
                                   if (open &&
                                       !hand_to_default_program(address, IsWindow(owner) ? owner : nullptr) &&
                                       IsWindow(owner))
                                     tell_later(window, filled(kBrowserTexts.no_program, address));
                                 }});
      break;
    case Destination::kApp:
    case Destination::kNowhere:
      break;
  }
}

void WebViewWindow::listen_for_new_windows(FramedBrowser& window) {
  EventRegistrationToken token{};
  const auto new_window =
      make_com<NewWindowRequestedHandler>([this, &window](ICoreWebView2NewWindowRequestedEventArgs* args) {
        on_new_window_requested(window, args);
      });
  window.web_view->add_NewWindowRequested(new_window.Get(), &token);
  const auto navigation =
      make_com<NavigationStartingHandler>([this, &window](ICoreWebView2NavigationStartingEventArgs* args) {
        on_navigation_starting(window, args, false);
      });
  window.web_view->add_NavigationStarting(navigation.Get(), &token);
  // Frames the same way: a frame of the page loads with the page's cookies too.
  const auto frame_navigation =
      make_com<NavigationStartingHandler>([this, &window](ICoreWebView2NavigationStartingEventArgs* args) {
        on_navigation_starting(window, args, true);
      });
  window.web_view->add_FrameNavigationStarting(frame_navigation.Get(), &token);
  // Closing happens from the window's loop, after the runtime's call has returned.
  const HWND frame = window.frame;
  const bool main = window.main;
  const auto close_requested = make_com<WindowCloseRequestedHandler>([frame, main](IUnknown*) {
    if (!main) PostMessageW(frame, kCloseNowMessage, 0, 0);
  });
  window.web_view->add_WindowCloseRequested(close_requested.Get(), &token);
  // Requests to this machine reach the launcher before they are sent. The runtime raises none for WebSockets
  // or for a service worker's requests (docs/platforms.md says where that is documented).
  const auto requested = make_com<WebResourceRequestedHandler>(
      [this](ICoreWebView2WebResourceRequestedEventArgs* args) { on_web_resource_requested(args); });
  if (SUCCEEDED(window.web_view->add_WebResourceRequested(requested.Get(), &token)))
    for (const wchar_t* filter : kLoopbackRequests)
      window.web_view->AddWebResourceRequestedFilter(filter, kWebResourceContextAll);
}

// A request to another user's program on this machine is answered here, as a refusal; the page sees a
// failed request, as it would from a server that refuses it. The owner comes from the system's table of
// listeners alone: a page may send many requests, and a connection to try each listener first could hold the
// window for as long as a listener that never accepts takes to time out. (A port where nothing listens is
// refused too; the request would have failed anyway.)
void WebViewWindow::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Request(request.GetAddressOf())) || !request ||
      FAILED(request->get_Uri(&uri)))
    return;
  const std::string address = take_string(uri);
  const Verdict verdict =
      navigation_verdict({Request::kResource, address, narrow(url_.c_str()), false, false},
                         [this](int port, LoopbackName name) { return system_.host_listens(port, name); });
  if (verdict.action != Action::kRefuseForeign || !environment_) return;
  ComPtr<IUnknown> refusal;
  if (SUCCEEDED(
          environment_->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", refusal.GetAddressOf())))
    args->put_Response(refusal.Get());
}

void WebViewWindow::on_new_window_requested(FramedBrowser& opener,
                                            ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Uri(&uri))) return;
  const std::string address = take_string(uri);
  // Handled with no window given: the runtime opens nothing itself.
  args->put_Handled(TRUE);
  // The runtime's pop-up blocker is off in a WebView2, and the launcher sees no clicks in the page: a
  // request without the user's gesture opens nothing, and one while another window is being made counts as
  // the same gesture's.
  BOOL by_user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&by_user))) by_user = FALSE;
  const Verdict verdict = navigation_verdict(
      {Request::kNewWindow, address, narrow(url_.c_str()), by_user != FALSE, windows_being_made_ > 0},
      [this](int port, LoopbackName name) { return system_.loopback_listener_answers(port, name); });
  if (verdict.action == Action::kOpenOutside) open_outside(opener, address, verdict.destination);
  if (verdict.action == Action::kLoad) open_second_window(opener, args);
}

// The new window's frame at once, placed where window.open asked; its browser from the runtime later, in the
// same environment, handed back to the runtime through the request so that window.open returns it.
void WebViewWindow::open_second_window(FramedBrowser& opener,
                                       ICoreWebView2NewWindowRequestedEventArgs* args) {
  second_windows_.push_back(std::make_unique<FramedBrowser>());
  FramedBrowser* second = second_windows_.back().get();
  second->owner = this;
  if (!make_frame(*second)) {
    second_windows_.pop_back();
    return;
  }
  size_window(second->frame, kWindowWidth, kWindowHeight);
  place_as_asked(second->frame, opener.frame, asked_features(args));
  // The runtime waits for the new browser until the deferral completes.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.GetAddressOf())) || !deferral) {
    destroy_frame(*second);
    return;
  }
  const int generation = browser_generation_;
  ++windows_being_made_;
  create_controller_later(
      environment_.Get(), second->frame,
      [this, window_alive = alive_, second, args = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>(args),
       deferral, generation](ICoreWebView2Controller* controller) {
        // The window may have gone meanwhile, or the whole browser with it; the answer may
        // even come once the launcher window itself has gone, from an environment that
        // outlived it.
        if (*window_alive) --windows_being_made_;
        const bool alive = *window_alive && generation == browser_generation_ &&
                           std::any_of(second_windows_.begin(), second_windows_.end(),
                                       [second](const std::unique_ptr<FramedBrowser>& each) {
                                         return each.get() == second;
                                       });
        // A browser that could not be set up, or that the runtime refused for the new
        // window, closes with its frame.
        if (alive && set_up_browser(*second, controller) &&
            SUCCEEDED(args->put_NewWindow(second->web_view.Get()))) {
          show_soon(*second);
        } else if (alive) {
          close(*second);
        }
        deferral->Complete();
      });
}

// A link the user follows to another site or program leaves the app where it is. Navigations the user did not
// start (redirects, scripts, forms, frames) stay with the browser, unless they go to a listener of this
// machine that is not the user's.
//
// The runtime raises the launcher's own navigations (its page, its reloads, the page after the browser came
// back) as user initiated, and a redirect with the gesture of the navigation it continues (an app's sign-in
// through its identity provider): neither is the user's.
void WebViewWindow::on_navigation_starting(FramedBrowser& window,
                                           ICoreWebView2NavigationStartingEventArgs* args, bool frame) {
  BOOL by_user = FALSE, redirected = FALSE;
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Uri(&uri))) return;
  const std::string address = take_string(uri);
  // A navigation that may be a redirect is neither a new load nor the user's.
  const bool new_load = SUCCEEDED(args->get_IsRedirected(&redirected)) && !redirected;
  bool launchers = false;
  if (!frame) {
    // The user's close: the page let go of its work (or had none), and the window goes.
    if (window.close == CloseLife::kLeaving && address == "about:blank") {
      PostMessageW(window.frame, kCloseNowMessage, kPageLetGo, 0);
      return;
    }
    if (new_load) launchers = note_navigation(window, widen(address));
  }
  if (!new_load || launchers || FAILED(args->get_IsUserInitiated(&by_user))) by_user = FALSE;
  // A navigation of the user's own means the user stayed.
  if (!frame && by_user && window.close == CloseLife::kLeaving) window.close = CloseLife::kOpen;
  const Verdict verdict = navigation_verdict(
      {Request::kNavigate, address, narrow(url_.c_str()), by_user != FALSE, false},
      [this](int port, LoopbackName name) { return system_.loopback_listener_answers(port, name); });
  if (verdict.action == Action::kLoad) return;
  args->put_Cancel(TRUE);
  if (verdict.action == Action::kOpenOutside) open_outside(window, address, verdict.destination);
  if (verdict.action == Action::kRefuseForeign) tell_later(window, foreign_listener_text(address));
}

}  // namespace lumenfold
