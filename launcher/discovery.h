// Finding a host that is ready: the port file it writes, and a connection to that port on 127.0.0.1.
#pragma once

#include <functional>

#include "os.h"
#include "platform.h"

namespace lumenfold {

inline constexpr int kWaitAttempts = 80;
inline constexpr int kPauseMilliseconds = 100;

// How much of "launcher.port" is read: a port needs a few bytes, and a file that never ends (a device named
// so, a file still growing) must not keep the launcher reading.
inline constexpr int kPortFileLimit = 65536;

// "launcher.port" under dir, where a host writes its port once it listens.
PathString port_file_of(const PathString& dir);

// The number in "launcher.port" under dir: leading white space, an optional sign, decimal digits, clamped to
// the int range; 0 when the file is not a regular file, cannot be read, holds no number in its first
// kPortFileLimit bytes, or when its digits go on past them.
int read_port(const PathString& dir);

// A port the launcher may probe and show: a TCP port, 1 to 65535. Larger numbers are no port, so the probe
// (which only sends the low 16 bits) and the page address can never name different ports.
inline bool is_candidate_port(int port) {
  return port > 0 && port <= 65535;
}

// True when a host answers on port: a candidate port, a connection accepted, and the listener the user's own
// (or the system administrator's). Another user's program on this machine is no host: it would be shown as
// the app and sent the user's cookies for 127.0.0.1. The owner is only looked up once the probe succeeded.
bool host_answers(int port);

// A candidate port on which the user's own program listens for name, as the system's socket tables show it:
// no connection is made, so it never waits.
bool host_listens(int port, LoopbackName name = LoopbackName::kIpv4);

// The same rule for a page's navigation to name's port: over 127.0.0.1, host_answers; over ::1, or over
// "localhost", which the engine may reach on either, a candidate port whose every listener for those
// addresses is the user's own (and at least one listens).
bool loopback_listener_answers(int port, LoopbackName name);

// Called after each failed attempt of wait_port; false ends the wait at once (the run is being closed). The
// plain one sleeps kPauseMilliseconds and goes on.
using AttemptPause = std::function<bool()>;
bool pause_between_attempts();

// A host that the launcher started and that has not failed (it runs, or ended with 0 after handing over to a
// server of its own) but does not answer yet is waited for beyond kWaitAttempts,
// up to kSlowStartAttempts in all: about a minute of pauses. A heavy app's first start of the day (a notebook
// server importing its kernels, an interpreter scanned by antivirus) takes 10 to 30 s; a person who sees that
// the app is starting waits that long, while a host that has not listened after a minute is stuck, and the
// user is better told so than kept waiting.
inline constexpr int kSlowStartAttempts = 600;

// Reads the port file and probes through system, pausing after every failed attempt. Returns the first port
// on which a host answered, or 0 once the attempts are spent, a pause ended the wait, or host (unless null)
// has ended with a code other than 0: a host that failed at start is not waited for, while one that ended
// with 0 may have handed over to a server of its own. The attempts are kWaitAttempts; for a host (running,
// or ended with 0) they are kSlowStartAttempts, and on_slow_start (unless empty) is called once the first
// kWaitAttempts are spent.
int wait_port(const PathString& dir, System& system, Host* host = nullptr,
              const AttemptPause& pause = pause_between_attempts,
              const std::function<void()>& on_slow_start = nullptr);

}  // namespace lumenfold
