// The launch sequence's fixture: a recording stand-in for the dialog and window, and the real host processes
// (this process's children) that a run leaves behind, checked and reaped here.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop.h"
#include "launch.h"
#include "support_posix.h"

namespace launch_fixture {

using namespace testing_support;

enum class WindowFailure { kNone, kConstruction, kRun };

// Hosts are this process's children; what each moment of a run saw of them.
using Hosts = std::vector<pid_t>;

inline Hosts running_hosts() {
  Hosts hosts;
  for (pid_t child : child_processes())
    if (running(child)) hosts.push_back(child);
  return hosts;
}

struct RunRecord {
  std::vector<std::string> events;
  Hosts hosts_running_at_message;
  Hosts hosts_running_when_window_destroyed;
};

class FakeWindow : public lumenfold::Window {
 public:
  FakeWindow(RunRecord& run, WindowFailure failure) : run_(run), failure_(failure) {}
  ~FakeWindow() override {
    run_.events.push_back("window destroyed");
    run_.hosts_running_when_window_destroyed = running_hosts();
  }
  void set_title(const std::string& title) override { run_.events.push_back("title " + title); }
  void set_size(int width, int height) override {
    run_.events.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  void navigate(const std::string& url) override { run_.events.push_back("navigate " + url); }
  void run() override {
    run_.events.push_back("run");
    if (failure_ == WindowFailure::kRun) throw std::runtime_error("browser process crashed");
  }

 private:
  RunRecord& run_;
  WindowFailure failure_;
};

class RecordingDesktop : public lumenfold::Desktop {
 public:
  RecordingDesktop(RunRecord& run, WindowFailure failure = WindowFailure::kNone)
      : run_(run), failure_(failure) {}
  void show_error(const char* text) override {
    run_.events.push_back(std::string("message ") + text);
    run_.hosts_running_at_message = running_hosts();
  }
  std::unique_ptr<lumenfold::Window> open_window() override {
    run_.events.push_back("window");
    if (failure_ == WindowFailure::kConstruction) throw std::runtime_error("no browser engine");
    return std::make_unique<FakeWindow>(run_, failure_);
  }
  void prepare_window() override { run_.events.push_back("prepare"); }
  bool pause_while_host_starts() override {
    ++pauses;
    if (on_pause) on_pause(pauses);
    if (pauses == close_at_pause) closing_ = true;
    return !closing_ && lumenfold::Desktop::pause_while_host_starts();
  }
  bool closing() const override { return closing_; }
  // The run is asked to close from now on, as a termination signal does.
  void close() { closing_ = true; }

  int pauses = 0;
  // The pause during which the run is asked to close, as a termination signal does; 0: never.
  int close_at_pause = 0;
  // Runs at each pause with its number, before it sleeps.
  std::function<void(int)> on_pause;

 private:
  RunRecord& run_;
  WindowFailure failure_;
  bool closing_ = false;
};

class LaunchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t child : child_processes()) {
      kill(child, SIGKILL);
      reap(child);
    }
  }

  // The hosts the run started: this process's children, running or ended.
  static Hosts started_hosts() { return child_processes(); }

  // Every host this test started must have been killed, and is reaped here.
  static void expect_hosts_killed(const Hosts& hosts) {
    for (pid_t host : hosts) {
      const int status = reap(host);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "host " << host << " status " << status;
    }
  }

  TempDir temp{"lumenfold install"};
  const fs::path dir = temp.path();
  RunRecord run;
};

}  // namespace launch_fixture
