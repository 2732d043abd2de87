#include "launch.h"

#include <cstdio>
#include <exception>

#include "discovery.h"
#include "os.h"
#include "placement.h"

namespace lumenfold {

std::string page_url(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

namespace {

// One start at a time per install directory: a launch waits while another one reads the port file, starts
// its host and waits for it, or stops its host at the end of its run, then makes its own first check. The
// wait is bounded like a host's start; after it the launch goes on without the lock. False when the run was
// closed meanwhile.
bool take_start_lock(const PathString& dir, System& system, const AttemptPause& pause) {
  for (int attempt = 0; !system.take_start_lock(dir); ++attempt)
    if (attempt == kWaitAttempts || !pause()) return attempt == kWaitAttempts;
  return true;
}

// The lock for stopping the host is waited for as long as at any other time, however the run was closed: a
// new launch must never find this run's host still answering and show it just before it is stopped.
void take_start_lock_to_stop(const PathString& dir, System& system) {
  take_start_lock(dir, system, [&system] {
    system.sleep_between_attempts();
    return true;
  });
}

// A run being closed tells nothing more; a message already on screen is the desktop's to dismiss.
void tell(Desktop& desktop, const char* text) {
  if (!desktop.closing() && !desktop.start_cancelled()) desktop.show_error(text);
}

// What the window says when the host it shows has ended by itself.
std::string host_ended_text(long long code) {
  char text[128];
  if (code >= kEndedBySignal)
    std::snprintf(text, sizeof text, kHostNoticeTexts.ended_by_signal,
                  static_cast<int>(code - kEndedBySignal));
  else
    std::snprintf(text, sizeof text, kHostNoticeTexts.stopped, code);
  return text;
}

// A host that ended with 0 may have handed over to a server of its own; that server is watched by looking for
// the user's listener on the app's port this often, in ticks of the window.
constexpr int kHandedOverProbeTicks = 4;

// One run of the launcher: the host it started (if any) and the window that shows it.
class Run {
 public:
  Run(const PathString& dir, System& system, Desktop& desktop)
      : dir_(dir), system_(system), desktop_(desktop) {}

  int launch();

 private:
  // At the first start a host that is slow to get ready gets the starting window; after a restart the window
  // that showed the app stays.
  int wait_for(bool first_start) {
    return wait_port(
        dir_, system_, host_.get(), [this] { return pause(); },
        [this, first_start] {
          if (first_start) show_starting();
        });
  }
  void show_starting() {
    starting_shown_ = true;
    desktop_.show_starting("");
  }
  // Each pause also answers another launch that asks this one to show itself; one that asks before there is a
  // window to show is answered when the window comes. A window that has gone ends the wait: the run is over.
  bool pause() {
    desktop_.while_host_starts();
    const bool go_on = pause_for_events();
    if (window_ && window_->closed()) return false;
    if (std::optional<ShowRequest> request = system_.show_requested()) {
      if (window_) {
        window_->present(request->activation_token);
      } else {
        show_asked_ = std::move(request);
        if (starting_shown_ && !desktop_.start_cancelled())
          desktop_.show_starting(show_asked_->activation_token);
      }
    }
    return go_on;
  }
  // The system's pause, with the desktop's windows alive; it ends at once when the run is being closed, the
  // user cancelled the start, or the window has gone.
  bool pause_for_events() {
    const auto over = [this] {
      return desktop_.closing() || desktop_.start_cancelled() || (window_ && window_->closed());
    };
    return system_.pause_while_host_starts(port_file_of(dir_), over);
  }
  // The host the launcher started ended with a code other than 0: it failed at start.
  bool host_failed() {
    const long long code = host_->exit_code();
    return code != kHostRunning && code != 0;
  }
  int show_page(int port);
  void tick();
  bool handed_over_server_listens();
  void restart_host();
  void start_host();
  void stop_host(int exit_code);
  // Why the last start made no host: an interpreter that could not be run is named; anything else is the
  // launcher's failure to start the app.
  const char* start_failure_text() const {
    return start_failure_ == HostStart::kNoInterpreter ? kMessages.interpreter_missing
                                                       : kMessages.host_not_started;
  }

  const PathString& dir_;
  System& system_;
  Desktop& desktop_;
  std::unique_ptr<Host> host_;
  HostStart::Failure start_failure_ = HostStart::kNone;
  Window* window_ = nullptr;
  // The port the window shows.
  int port_ = 0;
  // The host ended while the window was open and has not been started again since.
  bool host_ended_ = false;
  // The host ended with 0 while its port still answered: a server of its own serves the app now.
  bool handed_over_ = false;
  int ticks_since_probe_ = 0;
  bool restarting_ = false;
  bool starting_shown_ = false;
  // Another launch asked for the window before it was there.
  std::optional<ShowRequest> show_asked_;
};

int Run::launch() {
  // Another launcher of this user already shows this app: it comes to the front, and this launch is done.
  if (!system_.claim_instance(dir_)) return 0;
  if (!take_start_lock(dir_, system_, [this] { return pause_for_events(); })) {
    system_.release_instance();
    return 1;
  }
  int port = system_.read_port(dir_);
  // A host that already serves is only shown, never stopped.
  const bool serving = system_.host_answers(port);
  if (!serving) {
    start_host();
    if (host_) {
      desktop_.prepare_window([this] { return host_failed(); });
      port = wait_for(true);
    }
  }
  // This launch has made its check and its wait: another one may make its own.
  system_.release_start_lock();
  int code = 1;
  // The host's exit code where it is ended at once (Windows): 1 when it never got ready, 0 after the window.
  int host_code = 1;
  if (!serving && !host_) {
    tell(desktop_, start_failure_text());
  } else if (desktop_.start_cancelled()) {
    // The user closed the starting window: the app is not wanted now, which is no failure.
    code = 0;
  } else if (port == 0) {
    tell(desktop_, kMessages.host_not_started);
  } else {
    // A run closed before its window opened shows none.
    code = desktop_.closing() ? 0 : show_page(port);
    host_code = 0;
  }
  // From here a new launch starts a run of its own, and waits on the lock until this one's host is gone.
  if (host_) take_start_lock_to_stop(dir_, system_);
  system_.release_instance();
  if (host_) {
    stop_host(host_code);
    system_.release_start_lock();
  }
  return code;
}

// Returns 1 when any step of the window fails or the host ended by itself while it was open, 0 after the
// user closed it. The window is destroyed before this returns, so no browser is on screen while a message is
// shown or the host is stopped.
int Run::show_page(int port) {
  port_ = port;
  try {
    const std::unique_ptr<Window> window = desktop_.open_window();
    window_ = window.get();
    window->set_title(kProductName);
    window->set_size(kWindowWidth, kWindowHeight);
    window->navigate(page_url(port));
    if (show_asked_) window->present(show_asked_->activation_token);
    window->run([this] { tick(); });
    // The window is closed: from now on a new launch starts a run of its own, while this one lets go of its
    // browser and its host. The host is stopped under the start lock, taken first, so that the new launch
    // waits for it to be gone rather than show it.
    if (host_) take_start_lock_to_stop(dir_, system_);
    system_.release_instance();
    window_ = nullptr;
  } catch (const std::exception&) {
    window_ = nullptr;
    tell(desktop_, kMessages.browser_missing);
    return 1;
  }
  return host_ended_ ? 1 : 0;
}

// While the window is open: another launch may ask to see it, and the app it shows may end. A host that ended
// with 0 while its port answers has handed over, and the app lives on in its server until that stops
// answering.
void Run::tick() {
  // A window that has gone answers no request to show itself: the launch that asks starts its own run.
  if (window_->closed()) return;
  if (std::optional<ShowRequest> request = system_.show_requested())
    window_->present(request->activation_token);
  if (restarting_ || host_ended_ || !host_) return;
  const long long code = host_->exit_code();
  if (code == kHostRunning) return;
  if ((code == 0 || handed_over_) && handed_over_server_listens()) return;
  host_ended_ = true;
  window_->show_notice(handed_over_ ? kHostNoticeTexts.stopped_answering : host_ended_text(code),
                       kHostNoticeTexts.restart, [this] { restart_host(); });
}

bool Run::handed_over_server_listens() {
  if (handed_over_ && ++ticks_since_probe_ < kHandedOverProbeTicks) return true;
  ticks_since_probe_ = 0;
  // The system's socket table, not a connection: a server that is busy or hung must not freeze the window.
  const bool listens = system_.host_listens(port_, LoopbackName::kIpv4);
  if (listens) handed_over_ = true;
  return listens;
}

// The user asked to start the app again: as at start, then the page again. A server that answers on the
// app's port is the app still running: it is shown again, never stopped.
void Run::restart_host() {
  if (system_.host_answers(port_)) {
    host_ended_ = false;
    handed_over_ = true;
    ticks_since_probe_ = 0;
    window_->navigate(page_url(port_));
    return;
  }
  restarting_ = true;
  handed_over_ = false;
  stop_host(1);
  start_host();
  const int port = host_ ? wait_for(false) : 0;
  restarting_ = false;
  if (!window_ || window_->closed() || desktop_.closing()) return;
  if (port == 0) {
    window_->show_notice(start_failure_ == HostStart::kNoInterpreter ? kMessages.interpreter_missing
                                                                     : kHostNoticeTexts.not_started,
                         kHostNoticeTexts.restart, [this] { restart_host(); });
    return;
  }
  host_ended_ = false;
  port_ = port;
  window_->navigate(page_url(port));
}

void Run::start_host() {
  HostStart start = system_.start_host(dir_);
  host_ = std::move(start.host);
  start_failure_ = start.failure;
}

void Run::stop_host(int exit_code) {
  if (host_) host_->stop(exit_code);
  host_.reset();
}

}  // namespace

int launch(const PathString& dir, Desktop& desktop, System& system) {
  return Run(dir, system, desktop).launch();
}

}  // namespace lumenfold
