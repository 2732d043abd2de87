// Windows only: new windows and addresses outside the app. A request for a new window (a link's target,
// window.open, "Open link in new window") for a page of the app opens another launcher window with its own
// browser in the same environment, handed back to the runtime so that window.open returns it; any other
// address goes to the program the user has for it through the shell, and the runtime opens no pop-up window
// of its own. A link the user follows to another site does the same; window.close() closes a window the app
// opened, and is ignored in the main window.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "../addresses.h"
#include "../texts.h"
#include "browser.h"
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

void launch(const std::string& address, HWND owner) {
  ShellExecuteW(owner, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

// Hands address to the program the user has for it, asking first where its destination says so; an address
// of the app or of nowhere opens nothing. Called from the runtime's handlers, so the question waits until the
// handler has returned: no modal loop may run inside one.
void WebViewWindow::open_outside(AppWindow& app, const std::string& address, Destination destination) {
  switch (destination) {
    case Destination::kBrowser:
    case Destination::kMailProgram:
      launch(address, app.window);
      break;
    case Destination::kAskFirst:
      ask_later(app, Question{Question::kOpenElsewhere, address});
      break;
    case Destination::kApp:
    case Destination::kNowhere:
      break;
  }
}

void WebViewWindow::ask_to_open(AppWindow& app, const std::string& address) {
  char question[2048];
  std::snprintf(question, sizeof question, kBrowserTexts.open_elsewhere_question, address.c_str());
  HWND owner = app.window;
  if (MessageBoxW(owner, widen(question).c_str(), widen(kProductName).c_str(),
                  MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK)
    launch(address, IsWindow(owner) ? owner : nullptr);
}

void WebViewWindow::listen_for_new_windows(AppWindow& app) {
  EventRegistrationToken token{};
  auto* new_window = new NewWindowRequestedHandler(
      [this, &app](ICoreWebView2NewWindowRequestedEventArgs* args) { on_new_window_requested(app, args); });
  app.web_view->add_NewWindowRequested(new_window, &token);
  new_window->Release();
  auto* navigation = new NavigationStartingHandler(
      [this, &app](ICoreWebView2NavigationStartingEventArgs* args) { on_navigation_starting(app, args); });
  app.web_view->add_NavigationStarting(navigation, &token);
  navigation->Release();
  // Closing happens from the window's loop, after the runtime's call has returned.
  HWND window = app.window;
  const bool main = app.main;
  auto* close_requested = new WindowCloseRequestedHandler([window, main](IUnknown*) {
    if (!main) PostMessageW(window, WM_CLOSE, 0, 0);
  });
  app.web_view->add_WindowCloseRequested(close_requested, &token);
  close_requested->Release();
}

void WebViewWindow::on_new_window_requested(AppWindow& opener,
                                            ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Uri(&uri))) return;
  const std::string address = take_string(uri);
  // Handled with no window given: the runtime opens nothing itself.
  args->put_Handled(TRUE);
  const Destination destination = destination_of(address, narrow(url_.c_str()));
  if (destination != Destination::kApp) {
    open_outside(opener, address, destination);
    return;
  }
  second_windows_.push_back(std::make_unique<AppWindow>());
  AppWindow* second = second_windows_.back().get();
  second->owner = this;
  if (!create_frame(*second)) {
    second_windows_.pop_back();
    return;
  }
  size_window(second->window, 1280, 800);
  // The runtime waits for the new browser until the deferral completes.
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) {
    destroy_frame(*second);
    return;
  }
  args->AddRef();
  const int generation = browser_generation_;
  create_controller_later(
      environment_, second->window,
      [this, window_alive = alive_, second, args, deferral, generation](ICoreWebView2Controller* controller) {
        // The window may have gone meanwhile, or the whole browser with it; the answer may
        // even come once the launcher window itself has gone, from an environment that
        // outlived it.
        const bool alive =
            *window_alive && generation == browser_generation_ &&
            std::any_of(second_windows_.begin(), second_windows_.end(),
                        [second](const std::unique_ptr<AppWindow>& each) { return each.get() == second; });
        // A browser that could not be set up, or that the runtime refused for the new
        // window, closes with its frame.
        if (alive && set_up_browser(*second, controller) &&
            SUCCEEDED(args->put_NewWindow(second->web_view))) {
          ShowWindow(second->window, SW_SHOW);
          SetFocus(second->window);
        } else if (alive) {
          close(*second);
        }
        deferral->Complete();
        deferral->Release();
        args->Release();
      });
}

// A link the user follows to another site or program leaves the app where it is. Navigations the user did not
// start (redirects, scripts) stay with the browser.
//
// The launcher's own navigations (its page, its reloads, the page after the browser came back) and their
// redirects stay in the window: the runtime raises them as user initiated too.
void WebViewWindow::on_navigation_starting(AppWindow& app, ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL by_user = FALSE;
  LPWSTR uri = nullptr;
  if (!args || note_navigation(app, args)) return;
  if (FAILED(args->get_IsUserInitiated(&by_user)) || !by_user || FAILED(args->get_Uri(&uri))) return;
  const std::string address = take_string(uri);
  const Destination destination = destination_of(address, narrow(url_.c_str()));
  if (destination == Destination::kApp || destination == Destination::kNowhere) return;
  args->put_Cancel(TRUE);
  open_outside(app, address, destination);
}

}  // namespace lumenfold
