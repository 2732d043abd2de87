/*
 * Plays short histories of page loads and process ends against PageCrashes and checks its answer
 * at each end. The first end is answered with a reload, and a further one with telling the user,
 * until a new page load earns another reload. Order matters: a launcher's load that starts before
 * the promised reload does not renew it, while one that starts after it does.
 */
#include "page_crashes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenfold {

void PrintTo(PageCrashes::Answer answer, std::ostream* out) {
  *out << (answer == PageCrashes::Answer::kReload ? "reload" : "tell");
}

}  // namespace lumenfold

namespace {

using lumenfold::PageCrashes;
using Answer = PageCrashes::Answer;
using Load = PageCrashes::Load;

// One event of a window's page: a load that starts, or the end of its process (with the answer expected).
struct Event {
  // Decides which of the other fields counts: load for kLoad, expected for kEnd. The helpers below
  // fill the unused one with a placeholder.
  enum { kLoad, kEnd } what;
  Load load = Load::kPages;
  Answer expected = Answer::kReload;
};
constexpr Event start(Load load) {
  return {Event::kLoad, load, Answer::kReload};
}
constexpr Event end(Answer expected) {
  return {Event::kEnd, Load::kPages, expected};
}

struct CrashCase {
  const char* name;
  std::vector<Event> events;
};

TEST(PageCrashes, OneReloadPerPageLoadThenTheUserIsTold) {
  const CrashCase cases[] = {
      {"a crash: the page again", {start(Load::kLaunchersOwn), end(Answer::kReload)}},
      {"the reload crashes too: told",
       {start(Load::kLaunchersOwn), end(Answer::kReload), start(Load::kTheReload), end(Answer::kTell)}},
      {"a crash before the reload began: told",
       {start(Load::kLaunchersOwn), end(Answer::kReload), end(Answer::kTell)}},
      {"told, and again until a new page loads",
       {end(Answer::kReload), start(Load::kTheReload), end(Answer::kTell), end(Answer::kTell)}},
      {"a new page of the app's or the user's has its own reload",
       {end(Answer::kReload), start(Load::kTheReload), start(Load::kPages), end(Answer::kReload)}},
      {"so has the user's own reload",
       {end(Answer::kReload), start(Load::kTheReload), start(Load::kLaunchersOwn), end(Answer::kReload)}},
      {"a load of the launcher's asked for before the reload does not take its place",
       {end(Answer::kReload), start(Load::kLaunchersOwn), end(Answer::kTell), start(Load::kTheReload),
        end(Answer::kTell)}},
      {"a page that crashes before any load began is reloaded once, not twice",
       {end(Answer::kReload), end(Answer::kTell)}},
  };
  for (const CrashCase& each : cases) {
    SCOPED_TRACE(each.name);
    // A fresh object for each case, since its answers depend on the events before.
    PageCrashes crashes;
    int step = 0;
    for (const Event& event : each.events) {
      // Counts loads as well as ends, from 1, so a failure's step number is the event's place in
      // the list.
      ++step;
      if (event.what == Event::kLoad)
        crashes.load_started(event.load);
      else
        EXPECT_EQ(crashes.process_ended(), event.expected) << "step " << step;
    }
  }
}

}  // namespace
