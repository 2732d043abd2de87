#include "discovery.h"

#include <climits>
#include <cstdio>

#include "os.h"
#include "paths.h"

namespace lumenfold {

namespace {

bool is_port_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One decimal integer as the C++ streams read it in the classic locale: white space, one optional sign,
// digits, clamped to the int range; 0 when no digit comes. Digits that run into the end of what is read are
// no number: what follows them is unknown, so the number read could be the start of another one (38883 cut
// to 3888).
int parse_port(std::FILE* file) {
  int left = kPortFileLimit;
  bool cut = false;
  auto next = [&] {
    if (left-- > 0) return std::getc(file);
    // One byte past the limit tells whether the digits go on.
    const int after = std::getc(file);
    cut = cut || (after >= '0' && after <= '9');
    return EOF;
  };
  int c = next();
  while (is_port_space(c)) c = next();
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = next();
  if (c < '0' || c > '9') return 0;
  long long magnitude = 0;
  for (; c >= '0' && c <= '9'; c = next())
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (c - '0');
  if (cut) return 0;
  if (negative) return magnitude > -static_cast<long long>(INT_MIN) ? INT_MIN : static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace

PathString port_file_of(const PathString& dir) {
  return join_path(dir, LUMENFOLD_PATH("launcher.port"));
}

int read_port(const PathString& dir) {
  std::FILE* file = open_for_reading(port_file_of(dir));
  if (!file) return 0;
  const int port = parse_port(file);
  std::fclose(file);
  return port;
}

bool host_answers(int port) {
  return is_candidate_port(port) && port_open(port) && listener_is_own(port);
}

bool host_listens(int port, LoopbackName name) {
  return is_candidate_port(port) && listener_is_own(port, name);
}

bool loopback_listener_answers(int port, LoopbackName name) {
  return name == LoopbackName::kIpv4 ? host_answers(port) : host_listens(port, name);
}

bool pause_between_attempts() {
  pause_milliseconds(kPauseMilliseconds);
  return true;
}

int wait_port(const PathString& dir, System& system, Host* host, const AttemptPause& pause,
              const std::function<void()>& on_slow_start) {
  for (int attempt = 1;; ++attempt) {
    const int port = system.read_port(dir);
    if (system.host_answers(port)) return port;
    const long long code = host ? host->exit_code() : 0;
    if (code != kHostRunning && code != 0) return 0;
    if (!pause()) return 0;
    // Running, or ended with 0 after handing over to a server of its own that may still be starting.
    const bool host_starts = host != nullptr;
    if (attempt == kWaitAttempts && host_starts && on_slow_start) on_slow_start();
    if (attempt >= (host_starts ? kSlowStartAttempts : kWaitAttempts)) return 0;
  }
}

}  // namespace lumenfold
