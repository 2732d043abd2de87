// Real files, sockets and processes for the tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& name_part = "lumenfold test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes);
// The complete lines of text, without their line ends (LF or CR LF).
std::vector<std::string> lines_of(const std::string& text);
// How many of the lines of text are exactly line.
size_t count_lines(const std::string& text, const std::string& line);
std::string read_file(const fs::path& path);
// Writes an executable script (POSIX).
void write_script(const fs::path& path, const std::string& text);

// A TCP listener on 127.0.0.1 with a port the system picked.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }
  // Accepts one connection and returns what the peer sent before it closed.
  std::string accept_and_read();

 private:
  long long socket_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on, as far as can be known.
int closed_port();

// Polls condition every 20 ms for up to timeout_ms; true once it holds. The time counted is the time slept,
// so that a busy machine, on which the condition itself takes long, does not shorten the wait; but a
// condition that itself waits (a question to a program that no longer answers) does not stretch it without
// end: it also ends after three times timeout_ms, and a minute, by the clock.
template <typename Condition>
bool eventually(Condition condition, int timeout_ms = 10000);
void sleep_ms(int milliseconds);

}  // namespace testing_support

template <typename Condition>
bool testing_support::eventually(Condition condition, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3LL * timeout_ms + 60000);
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    sleep_ms(20);
  }
  return condition();
}
