// What a window does when its page's process ends: the one rule of both builds. The page is loaded again
// once per page load; when the reload's own process ends too, or the process ends again before the reload
// has begun, the window says so (on Windows the runtime's error page says it). Each platform tells this of
// the page's loads and of its process's ends, and acts on the answer.
#pragma once

namespace lumenfold {

class PageCrashes {
 public:
  enum class Answer {
    kReload,  // load the page again, once: the next load that starts is that reload
    kTell,    // the page stays as it is, and the user is told
  };

  // Who started a page load that is starting.
  enum class Load {
    kTheReload,     // the reload that kReload asked for
    kLaunchersOwn,  // another load of the launcher's own (its page, a reload the user asked for)
    kPages,         // the page's or the user's: a new page
  };

  Answer process_ended();
  void load_started(Load load);
  // The reload was asked for and has not started: where the engine does not tell loads apart, the next one
  // to start is it.
  bool reload_due() const { return reload_asked_; }

 private:
  // The reload was asked for and has not started yet; the load going on is that reload.
  bool reload_asked_ = false;
  bool in_the_reload_ = false;
};

}  // namespace lumenfold
