// The order in which the user's close of the app's main window asks the pages: the rule of both builds. Each
// window the app opened goes with the main window, so its page is asked first, one at a time in the order the
// windows were opened, since each may hold unsaved work and a question of its own; the main window's page is
// asked last. Each window goes once its page lets go, and the next is asked then; staying in any of them ends
// the close. Each platform tells which windows are still there and acts on the answer.
#pragma once

#include <cstddef>
#include <vector>

namespace lumenfold {

// A window of the run, as the close sees it.
struct WindowBeingClosed {
  bool main = false;
  // Its frame is being destroyed, or has been: there is nothing left to ask of it.
  bool going = false;
};

inline constexpr std::size_t kNoWindowToAsk = static_cast<std::size_t>(-1);

// The index, in windows (in the order they were opened, the main window anywhere among them), of the window
// whose page is asked next, or kNoWindowToAsk once there is none.
std::size_t next_page_to_ask(const std::vector<WindowBeingClosed>& windows);

}  // namespace lumenfold
