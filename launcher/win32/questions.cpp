// Windows only: the questions a window asks the user. A runtime handler that needs an answer leaves its
// question here and returns; the window's own loop asks it afterwards, one at a time, since a message box's
// modal loop may not run inside a handler.
#include <utility>

#include "../texts.h"
#include "framed_browser.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

// Posted to a window that has questions to ask.
constexpr UINT kAskMessage = WM_APP + 1;

UINT buttons_of(Question::Kind kind) {
  switch (kind) {
    case Question::kOpenElsewhere:
      return MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;
    case Question::kPageNotResponding:
      return MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
    case Question::kTell:
      return MB_OK | MB_ICONWARNING;
    case Question::kAppStopped:
      return MB_YESNO | MB_ICONWARNING;
    case Question::kHandOff:
      break;
  }
  return MB_OK;
}

// One question at a time; one asked while another is on screen waits for it. The window may go while a
// question is on screen, and its state with it.
void ask_questions(FramedBrowser& window) {
  if (window.asking == AskLife::kAsking) return;
  window.asking = AskLife::kAsking;
  const HWND frame = window.frame;
  while (IsWindow(frame) && !window.questions.empty()) {
    const Question question = std::move(window.questions.front());
    window.questions.pop_front();
    window.asked_kind = question.kind;
    const int answer = question.kind == Question::kHandOff
                           ? IDYES
                           : MessageBoxW(frame, widen(question.text).c_str(), widen(kProductName).c_str(),
                                         buttons_of(question.kind));
    if (question.answered) question.answered(answer == IDYES || answer == IDOK);
  }
  if (IsWindow(frame)) window.asking = AskLife::kIdle;
}

}  // namespace

void ask_later(FramedBrowser& window, Question question) {
  window.questions.push_back(std::move(question));
  if (window.frame) PostMessageW(window.frame, kAskMessage, 0, 0);
}

void tell_later(FramedBrowser& window, const std::string& text) {
  ask_later(window, Question{Question::kTell, text, nullptr});
}

void hand_off_later(FramedBrowser& window, std::function<void()> act) {
  ask_later(window, Question{Question::kHandOff, std::string(), [act = std::move(act)](bool) { act(); }});
}

void withdraw_questions(FramedBrowser& window, Question::Kind kind) {
  for (auto each = window.questions.begin(); each != window.questions.end();)
    each = each->kind == kind ? window.questions.erase(each) : each + 1;
  if (window.asking != AskLife::kAsking || window.asked_kind != kind || !window.frame) return;
  // The message box on screen is the window's own dialog on this thread.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND box, LPARAM frame) {
        wchar_t name[16] = {};
        GetClassNameW(box, name, 16);
        if (GetWindow(box, GW_OWNER) == reinterpret_cast<HWND>(frame) && lstrcmpW(name, L"#32770") == 0)
          EndDialog(box, IDNO);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(window.frame));
}

bool on_question_message(FramedBrowser& window, UINT message, WPARAM, LPARAM, LRESULT* result) {
  if (message != kAskMessage) return false;
  ask_questions(window);
  *result = 0;
  return true;
}

}  // namespace lumenfold
