// Linux only: termination signals noted by an async handler and read through a pipe.
#include "close_requests.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace lumenfold {

namespace {

std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
int wake_pipe[2] = {-1, -1};

void note_signal(int signal_number) {
  // The engine's and GLib's threads take signals too: two handlers may run at once, and only the first to
  // get here is kept.
  int none = 0;
  first_signal.compare_exchange_strong(none, signal_number);
  const int saved = errno;
  const char byte = 1;
  (void)!write(wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void watch_termination_signals() {
  // Non-blocking on both ends: the handler never waits on a full pipe, and nobody needs to drain it.
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kTerminationSignals) sigaction(signal_number, &action, nullptr);
}

int termination_signal() {
  return first_signal;
}

int termination_signal_fd() {
  return wake_pipe[0];
}

void end_as_signal_asks() {
  const int signal_number = first_signal;
  if (signal_number == 0) return;
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  // A signal whose default action is to ignore it does not end the process; none of the four is such a one.
  _exit(128 + signal_number);
}

}  // namespace lumenfold
