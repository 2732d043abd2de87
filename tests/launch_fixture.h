// The launch sequence's fixture: recording stand-ins for the system (port file, probes, hosts, locks, the one
// launcher) and for the desktop (messages and the window), writing one story of the run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop.h"
#include "launch.h"
#include "os.h"

namespace launch_fixture {

// What happened, in order: "lock", "unlock", "read 80", "start host 1", "stop host 1 with 0", "window", ...
using Story = std::vector<std::string>;

class FakeSystem;

// Stand-in hosts are numbered from 1. Each tells its exit code from the system's script, and its stop goes
// into the story.
class FakeHost : public lumenfold::Host {
 public:
  FakeHost(FakeSystem& system, int number) : system_(system), number_(number) {}
  // As the real one: a host that goes without a stop is stopped with 1.
  ~FakeHost() override { stop(1); }
  long long exit_code() override;
  void stop(int exit_code) override;

 private:
  FakeSystem& system_;
  int number_;
  bool stopped_ = false;
};

// The system as a script: what the port file says at each reading, which ports answer, how each host ends.
class FakeSystem : public lumenfold::System {
 public:
  explicit FakeSystem(Story& story) : story_(story) {}

  int read_port(const lumenfold::PathString&) override {
    ++reads;
    return port_file;
  }
  bool host_answers(int port) override { return answering.count(port) > 0; }
  bool host_listens(int port, lumenfold::LoopbackName) override { return answering.count(port) > 0; }
  bool loopback_listener_answers(int port, lumenfold::LoopbackName) override {
    return answering.count(port) > 0;
  }
  lumenfold::HostStart start_host(const lumenfold::PathString&) override {
    if (start_failure != lumenfold::HostStart::kNone) return {nullptr, start_failure};
    const int host = ++hosts_started;
    story_.push_back("start host " + std::to_string(host));
    exit_codes[host] = lumenfold::kHostRunning;
    if (on_start) on_start(host);
    return {std::make_unique<FakeHost>(*this, host), lumenfold::HostStart::kNone};
  }
  void host_stopped(int host, int exit_code) {
    story_.push_back("stop host " + std::to_string(host) + " with " + std::to_string(exit_code) +
                     (lock_held ? " under the lock" : ""));
    exit_codes[host] = exit_code;
  }
  // Counted, never slept.
  bool pause_while_host_starts(const lumenfold::PathString& port_file,
                               const std::function<bool()>& stop) override {
    ++pauses;
    paused_for_port_file = port_file;
    if (on_pause) on_pause(pauses);
    if (pauses == close_at_pause && close_run) close_run();
    return !stop();
  }
  void sleep_between_attempts() override { ++sleeps; }
  bool take_start_lock(const lumenfold::PathString&) override {
    if (lock_held_elsewhere) return false;
    if (lock_busy_takes > 0) {
      --lock_busy_takes;
      return false;
    }
    if (!lock_held) story_.push_back("lock");
    lock_held = true;
    return true;
  }
  void release_start_lock() override {
    if (lock_held) story_.push_back("unlock");
    lock_held = false;
  }
  bool claim_instance(const lumenfold::PathString&) override {
    if (another_launcher_runs) {
      story_.push_back("hand over");
      return false;
    }
    instance_held = true;
    return true;
  }
  std::optional<lumenfold::ShowRequest> show_requested() override {
    if (show_requests == 0) return std::nullopt;
    --show_requests;
    return lumenfold::ShowRequest{show_token};
  }
  // From here a new launch starts a run of its own: how far the story had come then is noted.
  void release_instance() override {
    if (instance_held) instance_released_after = story_.size();
    instance_held = false;
  }

  // The number the port file holds now.
  int port_file = 0;
  // Ports on which the user's own host accepts connections now.
  std::set<int> answering;
  int pauses = 0;
  // The plain pauses, with the thread's events held.
  int sleeps = 0;
  // The port file whose change may end the last pause early.
  lumenfold::PathString paused_for_port_file;
  // The pause during which the run is asked to close (through close_run); 0: never.
  int close_at_pause = 0;
  std::function<void()> close_run;
  // Runs at each pause with its number.
  std::function<void(int)> on_pause;
  // Why a start makes no host; kNone: every start makes one.
  lumenfold::HostStart::Failure start_failure = lumenfold::HostStart::kNone;
  bool lock_held_elsewhere = false;
  // The next takes of the start lock that find it held by another launch, which then lets it go.
  int lock_busy_takes = 0;
  bool another_launcher_runs = false;
  int show_requests = 0;
  // The activation token that each of those requests carries.
  std::string show_token;
  // Runs as host number n starts.
  std::function<void(int)> on_start;
  // Each started host's exit code, kHostRunning while it runs.
  std::map<int, long long> exit_codes;
  int hosts_started = 0;
  int reads = 0;
  bool lock_held = false;
  bool instance_held = false;
  // The number of entries of the story when the instance was let go; -1 while it never was.
  long instance_released_after = -1;

 private:
  Story& story_;
};

inline long long FakeHost::exit_code() {
  return system_.exit_codes.at(number_);
}

inline void FakeHost::stop(int exit_code) {
  if (stopped_) return;
  stopped_ = true;
  system_.host_stopped(number_, exit_code);
}

// The window's part of the story; the test's script runs inside run() with the tick the launcher gave.
class FakeWindow : public lumenfold::Window {
 public:
  using Script = std::function<void(FakeWindow& window, const std::function<void()>& tick)>;
  FakeWindow(Story& story, const Script& script, bool fails)
      : story_(story), script_(script), fails_(fails) {}
  ~FakeWindow() override { story_.push_back("window destroyed"); }
  void set_title(const std::string& title) override { story_.push_back("title " + title); }
  void set_size(int width, int height) override {
    story_.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  void navigate(const std::string& url) override { story_.push_back("navigate " + url); }
  void run(const std::function<void()>& tick) override {
    story_.push_back("run");
    if (script_) script_(*this, tick);
    if (fails_) throw std::runtime_error("browser process crashed");
  }
  void present(const std::string& activation_token) override {
    story_.push_back(activation_token.empty() ? "present" : "present with " + activation_token);
  }
  bool closed() const override { return is_closed; }
  void show_notice(const std::string& text, const char*, std::function<void()> act) override {
    story_.push_back("notice " + text);
    notice_action = std::move(act);
  }
  // What the notice's button does, until the next notice.
  std::function<void()> notice_action;
  // The user closed the window.
  bool is_closed = false;

 private:
  Story& story_;
  Script script_;
  bool fails_;
};

enum class WindowFailure { kNone, kConstruction, kRun };

class RecordingDesktop : public lumenfold::Desktop {
 public:
  explicit RecordingDesktop(Story& story) : story_(story) {}
  void show_error(const char* text) override { story_.push_back(std::string("message ") + text); }
  std::unique_ptr<lumenfold::Window> open_window() override {
    story_.push_back("window");
    if (failure == WindowFailure::kConstruction) throw std::runtime_error("no browser engine");
    return std::make_unique<FakeWindow>(story_, script, failure == WindowFailure::kRun);
  }
  void prepare_window(const std::function<bool()>& host_failed) override {
    story_.push_back(host_failed() ? "prepare: the host has failed" : "prepare");
  }
  bool closing() const override { return closing_; }
  void show_starting(const std::string& activation_token) override {
    story_.push_back(activation_token.empty() ? "starting" : "starting with " + activation_token);
  }
  bool start_cancelled() const override { return start_cancelled_; }
  // The user closes the starting window.
  void cancel_start() { start_cancelled_ = true; }
  // The run is asked to close from now on, as a termination signal does.
  void close() { closing_ = true; }

  WindowFailure failure = WindowFailure::kNone;
  FakeWindow::Script script;

 private:
  Story& story_;
  bool closing_ = false;
  bool start_cancelled_ = false;
};

class LaunchTest : public ::testing::Test {
 protected:
  int launch() { return lumenfold::launch(LUMENFOLD_PATH("/opt/app"), desktop, system); }

  LaunchTest() {
    system.close_run = [this] { desktop.close(); };
  }

  Story story;
  FakeSystem system{story};
  RecordingDesktop desktop{story};
};

}  // namespace launch_fixture
