// Windows only: the page in one window. The launcher tells its own navigations from the page's, so that a
// page whose renderer ended is loaded again once per load, and a page that stops responding is given time
// before the user is asked whether to load it again.
#include <algorithm>

#include "../texts.h"
#include "browser.h"
#include "framed_browser.h"

namespace lumenfold {

namespace {

// "The ProcessFailed event will continue to be raised every few seconds until the renderer process has
// become responsive again" (COREWEBVIEW2_PROCESS_FAILED_KIND), "for example, every 15 seconds, so you need to
// decide the threshold for your application to act upon it" (the process events page): a long script or a
// busy machine is no reason to throw the page away. The user is asked once the page has not responded for
// about 30 s since the first report, whatever the reports' pace.
constexpr DWORD kHangBeforeAsking = 30000;
constexpr UINT_PTR kHangTimer = 3;

// The page responds again: the hang is over, and its question with it.
void page_responds(FramedBrowser& window) {
  if (window.hang == HangLife::kResponding) return;
  if (window.frame) KillTimer(window.frame, kHangTimer);
  if (window.hang == HangLife::kAsked) withdraw_questions(window, Question::kPageNotResponding);
  window.hang = HangLife::kResponding;
}

void on_unresponsive(FramedBrowser& window) {
  // A page asked to leave that hangs, and has not answered since, cannot answer: the user's close goes on
  // without it. One that answered kept its window (its user stayed) and hangs anew.
  if (window.close == CloseLife::kLeaving && !window.responded_since_leave && window.frame)
    PostMessageW(window.frame, kCloseNowMessage, kPageLetGo, 0);
  if (window.hang == HangLife::kResponding && window.frame) {
    window.hang = HangLife::kUnresponsive;
    SetTimer(window.frame, kHangTimer, kHangBeforeAsking, nullptr);
  }
  watch_for_response(window);
}

void ask_about_the_hang(FramedBrowser& window) {
  if (window.hang != HangLife::kUnresponsive) return;
  window.hang = HangLife::kAsked;
  ask_later(window, Question{Question::kPageNotResponding, kPageNotRespondingQuestion,
                             [&window, frame = window.frame](bool reload) {
                               if (!IsWindow(frame)) return;  // the window, and its state, went meanwhile
                               // A yes that comes once the page has responded again reloads nothing.
                               if (window.hang != HangLife::kAsked) return;
                               window.hang = HangLife::kResponding;
                               if (reload) reload_own(window);
                             }});
}

// The same address (any, for a target the runtime did not tell), but for the slash that the runtime adds to
// an address of a site's root.
bool same_address(const std::wstring& target, const std::wstring& address) {
  if (target.empty() || target == address) return true;
  const auto shorter = [](const std::wstring& one, const std::wstring& other) {
    return one.size() + 1 == other.size() && other.back() == L'/' && other.compare(0, one.size(), one) == 0;
  };
  return shorter(target, address) || shorter(address, target);
}

}  // namespace

// A script that does nothing runs in the page once its renderer gets to it again (ExecuteScript runs it "in
// the current top-level document"; scripts wait while a dialog of the page's is up); its end, however it
// ends, says that the page responds.
void watch_for_response(FramedBrowser& window) {
  if (window.probing || !window.web_view) return;
  window.probing = true;
  const auto done = make_com<ScriptCompletedHandler>([&window, frame = window.frame](HRESULT) {
    if (!IsWindow(frame)) return;  // the window, and its state, went meanwhile
    window.probing = false;
    if (window.close == CloseLife::kLeaving) window.responded_since_leave = true;
    page_responds(window);
  });
  if (FAILED(window.web_view->ExecuteScript(L"0", done.Get()))) window.probing = false;
}

void forget_hang(FramedBrowser& window) {
  page_responds(window);
  window.probing = false;
}

void navigate_own(FramedBrowser& window, const wchar_t* url) {
  if (!window.web_view) return;
  window.own_navigations_pending.push_back({url, false});
  if (FAILED(window.web_view->Navigate(url))) window.own_navigations_pending.pop_back();
}

// A reload goes to the page's present address.
void reload_own(FramedBrowser& window, bool after_crash) {
  if (!window.web_view) return;
  LPWSTR source = nullptr;
  std::wstring target;
  if (SUCCEEDED(window.web_view->get_Source(&source)) && source) target = source;
  CoTaskMemFree(source);
  window.own_navigations_pending.push_back({target, after_crash});
  if (FAILED(window.web_view->Reload())) window.own_navigations_pending.pop_back();
}

bool note_navigation(FramedBrowser& window, const std::wstring& address) {
  // The launcher's own navigations are raised with IsUserInitiated too, as everything started through the API
  // is, and the user's may come between them: the launcher's is known by where it goes. One started before it
  // that never began was kept by the page (its user stayed), and is forgotten.
  auto& pending = window.own_navigations_pending;
  const auto own = std::find_if(pending.begin(), pending.end(), [&](const OwnNavigation& each) {
    return same_address(each.target, address);
  });
  // The reload after a crash is known as such: a page that crashed before the launcher's first navigation
  // had even started is reloaded once too, not twice.
  const bool crash_reload = own != pending.end() && own->after_crash;
  const bool launchers = own != pending.end();
  if (launchers) pending.erase(pending.begin(), own + 1);
  window.crashes.load_started(crash_reload ? PageCrashes::Load::kTheReload
                              : launchers  ? PageCrashes::Load::kLaunchersOwn
                                           : PageCrashes::Load::kPages);
  return launchers;
}

void on_page_failed(FramedBrowser& window, int kind) {
  // The runtime shows its error page, and loading the page again may bring it back, once per load. A page
  // that takes its renderer down every time keeps the error page.
  if (kind == kRenderProcessExited) {
    // A hung page whose renderer ended hangs no more.
    forget_hang(window);
    if (window.crashes.process_ended() == PageCrashes::Answer::kReload) reload_own(window, true);
    return;
  }
  if (kind == kRenderProcessUnresponsive) on_unresponsive(window);
}

bool on_page_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM, LRESULT* result) {
  if (message != WM_TIMER || wparam != kHangTimer) return false;
  KillTimer(window.frame, kHangTimer);
  ask_about_the_hang(window);
  *result = 0;
  return true;
}

bool page_hangs(const FramedBrowser& window) {
  return window.hang != HangLife::kResponding;
}

}  // namespace lumenfold
