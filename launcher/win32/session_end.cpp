// Windows only: the session's end, and the loop that it may have to leave at once.
#include "session_end.h"

#include <utility>

#include "window.h"

namespace lumenfold {

namespace {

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

std::exception_ptr LoopFiber::run(const std::function<void()>& loop) {
  loop_ = &loop;
  left_ = false;
  const bool converted = !IsThreadAFiber();
  caller_fiber_ = converted ? ConvertThreadToFiber(nullptr) : current_fiber();
  loop_fiber_ = caller_fiber_ ? CreateFiber(0, main, this) : nullptr;
  if (loop_fiber_) {
    SwitchToFiber(loop_fiber_);
    // A fiber that was left holds the handler that never returns; the process ends with it.
    if (!left_) {
      DeleteFiber(loop_fiber_);
      if (converted) ConvertFiberToThread();
    }
  } else {
    if (converted && caller_fiber_) ConvertFiberToThread();
    loop();
  }
  loop_fiber_ = nullptr;
  caller_fiber_ = nullptr;
  loop_ = nullptr;
  return std::exchange(error_, nullptr);
}

void LoopFiber::leave() {
  if (!loop_fiber_ || current_fiber() != loop_fiber_) return;
  left_ = true;
  SwitchToFiber(caller_fiber_);
}

void CALLBACK LoopFiber::main(void* self_address) {
  auto* self = static_cast<LoopFiber*>(self_address);
  // A fiber's function never returns: the caller deletes the fiber once it is back.
  for (;;) {
    try {
      (*self->loop_)();
    } catch (...) {
      self->error_ = std::current_exception();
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

// The browsers close before their windows, as on a close by the user, and the run ends.
void WebViewWindow::end_session() {
  if (session_ended) return;
  session_ended = true;
  life_ = BrowserLife::kReleasing;
  close(main_);
  loop_.leave();
}

bool WebViewWindow::on_session_message(FramedBrowser&, UINT message, WPARAM wparam, LPARAM, LRESULT* result) {
  if (message == WM_QUERYENDSESSION) {
    // Sign-out or shutdown may go ahead; nothing here holds it back.
    if (life_ == BrowserLife::kRunning) life_ = BrowserLife::kSessionEnding;
    *result = TRUE;
    return true;
  }
  if (message != WM_ENDSESSION) return false;
  *result = 0;
  if (wparam) {
    // Every window of the run goes, the one this message came to included; nothing of it is touched
    // afterwards.
    end_session();
    return true;
  }
  // Called off: a browser that went with the session comes back, and that is no crash.
  if (life_ == BrowserLife::kSessionEnding) life_ = BrowserLife::kRunning;
  if (life_ == BrowserLife::kGoneWithSession) {
    life_ = BrowserLife::kReturningUncounted;
    PostMessageW(main_.frame, WM_NULL, 0, 0);
  }
  return true;
}

}  // namespace lumenfold
