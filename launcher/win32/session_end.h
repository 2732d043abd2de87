// Windows only: the end of the user's session (sign-out, shutdown) while a launcher window is open. Windows
// may end the process as soon as WM_ENDSESSION returns, so the window's loop runs on a fiber of its own: that
// message's handler switches back to the fiber that ran the loop, where the launch goes on (the host it
// started is stopped) and the process exits, all before the message returns.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

namespace lumenfold {

// True once the user's session has ended (WM_ENDSESSION) while a launcher window was open: the run ends
// without a word.
bool session_has_ended();

// The window's message loop, on a fiber of its own where the system has fibers, on the thread where not.
class LoopFiber {
 public:
  LoopFiber() = default;
  LoopFiber(const LoopFiber&) = delete;
  LoopFiber& operator=(const LoopFiber&) = delete;

  // Runs loop until it returns, or until leave() is called from inside it. Gives what it threw on its fiber;
  // on the thread, that goes on up.
  std::exception_ptr run(const std::function<void()>& loop);
  // From inside the loop: straight back to run's caller; the fiber, with the handler that called this, is
  // never resumed. Nothing from outside the loop.
  void leave();

 private:
  static void CALLBACK main(void* self);

  const std::function<void()>* loop_ = nullptr;
  void* caller_fiber_ = nullptr;
  void* loop_fiber_ = nullptr;
  bool left_ = false;
  std::exception_ptr error_;
};

}  // namespace lumenfold
