// Windows only: the page in one window. The launcher tells its own navigations from the page's, so that a
// page whose renderer ended is loaded again once per load, and a page that stops responding is given time
// before the user is asked whether to load it again.
#include "../texts.h"
#include "framed_browser.h"

namespace lumenfold {

namespace {

// "The ProcessFailed event will continue to be raised every few seconds" while a page does not respond, and
// "decide the threshold for your application to act upon it" (COREWEBVIEW2_PROCESS_FAILED_KIND): a long
// script or a busy machine is no reason to throw the page away. The user is asked after about 30 s; reports
// more than 15 s apart belong to different hangs.
constexpr DWORD kHangBeforeAsking = 30000;
constexpr DWORD kHangReportsApart = 15000;

void on_unresponsive(FramedBrowser& window) {
  const DWORD now = GetTickCount();
  if (window.hang == HangLife::kResponding || now - window.last_unresponsive > kHangReportsApart)
    window.unresponsive_since = now;
  if (window.hang == HangLife::kResponding) window.hang = HangLife::kUnresponsive;
  window.last_unresponsive = now;
  if (window.hang == HangLife::kAsked || now - window.unresponsive_since < kHangBeforeAsking) return;
  window.hang = HangLife::kAsked;
  ask_later(window, Question{Question::kPageNotResponding, kPageNotRespondingQuestion,
                             [&window, frame = window.frame](bool reload) {
                               if (!IsWindow(frame)) return;  // the window, and its state, went meanwhile
                               window.hang = HangLife::kResponding;
                               if (reload) reload_own(window);
                             }});
}

}  // namespace

void navigate_own(FramedBrowser& window, const wchar_t* url) {
  if (!window.web_view) return;
  window.own_navigations_pending.push_back(false);
  if (FAILED(window.web_view->Navigate(url))) window.own_navigations_pending.pop_back();
}

void reload_own(FramedBrowser& window, bool after_crash) {
  if (!window.web_view) return;
  window.own_navigations_pending.push_back(after_crash);
  if (FAILED(window.web_view->Reload())) window.own_navigations_pending.pop_back();
}

bool note_navigation(FramedBrowser& window, ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL redirected = FALSE;
  UINT64 id = 0;
  if (FAILED(args->get_IsRedirected(&redirected)) || FAILED(args->get_NavigationId(&id))) return false;
  // A redirect keeps its navigation's NavigationId.
  if (redirected) return window.own_navigation == id;
  // A new load. The launcher's own navigations are raised with IsUserInitiated too, as everything started
  // through the API is; they come in the order they were started.
  const bool own = !window.own_navigations_pending.empty();
  // The reload after a crash is known by its place in the queue: a page that crashed before the launcher's
  // first navigation had even started is reloaded once too, not twice.
  const bool crash_reload = own && window.own_navigations_pending.front();
  if (own) window.own_navigations_pending.pop_front();
  window.own_navigation = own ? std::optional<UINT64>(id) : std::nullopt;
  window.crashes.load_started(crash_reload ? PageCrashes::Load::kTheReload
                              : own        ? PageCrashes::Load::kLaunchersOwn
                                           : PageCrashes::Load::kPages);
  return own;
}

void on_page_failed(FramedBrowser& window, int kind) {
  // The runtime shows its error page, and loading the page again may bring it back, once per load. A page
  // that takes its renderer down every time keeps the error page.
  if (kind == kRenderProcessExited) {
    if (window.crashes.process_ended() == PageCrashes::Answer::kReload) reload_own(window, true);
    return;
  }
  if (kind == kRenderProcessUnresponsive) on_unresponsive(window);
}

}  // namespace lumenfold
