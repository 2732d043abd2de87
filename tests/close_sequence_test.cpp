#include "close_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumenfold::kNoWindowToAsk;
using lumenfold::next_page_to_ask;
using lumenfold::WindowBeingClosed;

constexpr WindowBeingClosed kMain{true, false};
constexpr WindowBeingClosed kMainGoing{true, true};
constexpr WindowBeingClosed kOpened{false, false};
constexpr WindowBeingClosed kOpenedGoing{false, true};

TEST(CloseSequence, AsksTheOpenedWindowsInTheirOrderThenTheMainWindow) {
  const struct {
    const char* name;
    std::vector<WindowBeingClosed> windows;
    std::size_t expected;
  } cases[] = {
      {"the main window alone", {kMain}, 0},
      {"one opened window, listed after the main one", {kMain, kOpened}, 1},
      {"the first opened of two", {kMain, kOpened, kOpened}, 1},
      {"the main window listed last", {kOpened, kOpened, kMain}, 0},
      {"an opened window that is going is not asked again", {kMain, kOpenedGoing, kOpened}, 2},
      {"every opened window gone: the main one", {kOpenedGoing, kMain, kOpenedGoing}, 1},
      {"the main window going: nothing more to ask", {kMainGoing}, kNoWindowToAsk},
      {"no windows", {}, kNoWindowToAsk},
      // The opened windows go with the main one even when its own frame goes first.
      {"an opened window left after the main one went", {kMainGoing, kOpened}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(next_page_to_ask(c.windows), c.expected) << c.name;
}

}  // namespace
