// Linux only: the termination signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) as requests to close the run. Their
// handler only notes the first one and wakes whoever waits; the closing itself happens in the launcher's own
// loop, and once the run has ended the signal is raised again so that the launcher ends the way it asks.
#pragma once

#include <signal.h>

namespace lumenfold {

// The signals that ask the launcher to close the run. A child it starts must not keep its handlers for them.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Installs the handlers; the first thing the launcher does.
void watch_termination_signals();

// The first termination signal received, or 0. Later ones change nothing.
int termination_signal();

// Readable whenever a termination signal has arrived: for poll and the GLib loop.
int termination_signal_fd();

// When a termination signal arrived, ends the process with it and its default action; otherwise returns.
void end_as_signal_asks();

}  // namespace lumenfold
