// Windows only, inside the window layer: one top-level window of the app and the browser that fills it, each
// part of its life in a file of its own, as Microsoft's WebView2 sample host has a component per concern:
// frame.cpp follows the desktop (size, moves, DPI, minimising), first_show.cpp brings it on screen, page.cpp
// looks after the page the launcher loads in it, questions.cpp asks the user from the window's own loop, and
// close_sequence.cpp ends it. What the windows of a run share is WebViewWindow's (window.h).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>

#include "../page_crashes.h"
#include "com_object.h"
#include "webview2.h"

namespace lumenfold {

class WebViewWindow;

// Whether the window is on screen. It comes once it was asked to (its size given) and its page has loaded,
// whichever is last, or kShowAtTheLatest after it was asked: never seen empty when the page comes quickly.
enum class ShowLife {
  kHidden,
  kAsked,   // it waits for its page
  kLoaded,  // its page waits for it to be asked
  kShown,
};

// How far the user's close of the window has come.
enum class CloseLife {
  kOpen,
  // The page was sent to about:blank so that its beforeunload runs; the window goes once that navigation
  // starts, and is open again when the user stays and goes on in the page.
  kLeaving,
  kClosing,  // its frame is being destroyed
};

// Whether its page responds. The runtime reports one that does not every few seconds and never says when it
// responds again: a script the launcher runs in it ends once it does. The user is asked once the hang has
// gone on for long enough.
enum class HangLife {
  kResponding,
  kUnresponsive,
  kAsked,
};

// Whether one of the window's questions is on screen: the others wait for it.
enum class AskLife {
  kIdle,
  kAsking,
};

// A question for the user that a runtime handler could not ask itself: no modal loop may run inside one.
struct Question {
  enum Kind {
    kOpenElsewhere,  // OK or Cancel
    kPageNotResponding,
    kTell,        // OK alone
    kAppStopped,  // yes does what the notice's button would
    kHandOff,     // no question: an address handed to another program, told yes at once
  } kind;
  std::string text;
  // Given the user's answer, yes or OK, even when the window has gone meanwhile: it checks for itself.
  std::function<void(bool yes)> answered;
};

// A navigation the launcher started: where it goes (empty when the runtime did not say), and whether it is
// the reload after a crashed page.
struct OwnNavigation {
  std::wstring target;
  bool after_crash = false;
};

// One top-level window of the app and the browser that fills it.
struct FramedBrowser {
  WebViewWindow* owner = nullptr;
  bool main = false;
  HWND frame = nullptr;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
  // A minimised window's browser is hidden, not shrunk to nothing.
  bool minimized = false;
  // While the page has an element in full screen (a video), the window fills its monitor without its frame;
  // how it was before, to go back to.
  bool full_screen = false;
  WINDOWPLACEMENT windowed_placement{};
  LONG_PTR windowed_style = 0;
  ShowLife show = ShowLife::kHidden;
  // Called once when the window has come on screen.
  std::function<void()> on_shown;
  CloseLife close = CloseLife::kOpen;
  // Navigations the launcher started (its page, reloads) whose NavigationStarting has not come yet, in the
  // order started. One may never come: the page's beforeunload kept it.
  std::deque<OwnNavigation> own_navigations_pending;
  // The page's renderer ended: it is loaded again once per load.
  PageCrashes crashes{};
  HangLife hang = HangLife::kResponding;
  // A script runs in the page to learn when it responds again; and whether it did since the user's close
  // asked the page (the page then answered, and the user stayed).
  bool probing = false;
  bool responded_since_leave = false;
  std::deque<Question> questions;
  AskLife asking = AskLife::kIdle;
  // The kind of the question on screen, while one is.
  Question::Kind asked_kind = Question::kTell;
};

// Each part answers the messages of its own concern: true when it has answered one (with *result), false
// when the message goes on to the default handling, whether the part looked at it or not.

// frame.cpp: the browser follows its frame's size, moves, focus, DPI and minimising.
bool on_frame_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
// The browser fills the frame's client area, unless the window is minimised.
void fit_browser(FramedBrowser& window);
// The window fills its monitor while the page has an element in full screen, and comes back after.
void follow_full_screen(FramedBrowser& window);

// first_show.cpp
// The window is to come on screen: its size was given.
void show_soon(FramedBrowser& window);
// A load has ended in the window: the page, or the runtime's error page.
void page_loaded(FramedBrowser& window);
bool on_show_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

// page.cpp: the launcher's own navigations, the page loaded again after its renderer ended, and a page that
// does not respond.
void navigate_own(FramedBrowser& window, const wchar_t* url);
void reload_own(FramedBrowser& window, bool after_crash = false);
// Given a new load (not a redirect) of the window's page: true when the launcher started it itself, known by
// where it goes; notes what the load is.
bool note_navigation(FramedBrowser& window, const std::wstring& address);
// The page's renderer ended or does not respond (ProcessFailed of those kinds).
void on_page_failed(FramedBrowser& window, int kind);
bool on_page_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
// True while the runtime reports the page as not responding: it cannot answer a question before it leaves.
bool page_hangs(const FramedBrowser& window);
// Runs a script in the page that ends once the page responds (no second one while one waits).
void watch_for_response(FramedBrowser& window);
// The page and its renderer went with the browser: no hang, no question about it, no script waiting.
void forget_hang(FramedBrowser& window);

// questions.cpp: puts question to the user once the runtime's handler has returned, from the window's own
// loop, after any question before it.
void ask_later(FramedBrowser& window, Question question);
// Shows text in a message box owned by the window, likewise.
void tell_later(FramedBrowser& window, const std::string& text);
// Runs act from the window's own loop once the runtime's handler has returned, in turn with the questions:
// a hand-off to another program through the shell may run a loop of its own (DDE, a shell extension's COM).
void hand_off_later(FramedBrowser& window, std::function<void()> act);
// Takes back the window's questions of kind, the one on screen too, which then answers no.
void withdraw_questions(FramedBrowser& window, Question::Kind kind);
bool on_question_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

// close_sequence.cpp
// Posted to a window to close it without asking its page (the page itself asked). Its wparam is kPageLetGo
// when the page was asked and let go of its work.
inline constexpr UINT kCloseNowMessage = WM_APP + 20;
inline constexpr WPARAM kPageLetGo = 1;
// Once: a runtime call made while the frame is being destroyed (a browser creation that ends with E_ABORT)
// does not destroy it again.
void destroy_frame(FramedBrowser& window);

// browser_life.cpp: the window forgets its browser and closes it.
void release_browser(FramedBrowser& window);

}  // namespace lumenfold
