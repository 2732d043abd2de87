/*
 * One pass returns the first window not yet going, holding the main one back until no other
 * remains.
 */
#include "close_sequence.h"

namespace lumenfold {

std::size_t next_page_to_ask(const std::vector<WindowBeingClosed>& windows) {
  std::size_t main = kNoWindowToAsk;
  for (std::size_t index = 0; index < windows.size(); ++index) {
    if (windows[index].going) continue;
    if (!windows[index].main) return index;
    main = index;
  }
  return main;
}

}  // namespace lumenfold
