#include "page_crashes.h"

namespace lumenfold {

PageCrashes::Answer PageCrashes::process_ended() {
  if (reload_asked_ || in_the_reload_) return Answer::kTell;
  reload_asked_ = true;
  return Answer::kReload;
}

void PageCrashes::load_started(Load load) {
  in_the_reload_ = load == Load::kTheReload;
  // A load of the launcher's own that was asked for before the reload comes first; the reload is still due.
  if (load != Load::kLaunchersOwn) reload_asked_ = false;
}

}  // namespace lumenfold
