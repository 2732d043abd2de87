#include "navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumenfold {

// This has to be in the namespace of LoopbackName, where GoogleTest looks it up by the argument's
// type. It makes a failed comparison of the recorded pairs below readable.
void PrintTo(LoopbackName name, std::ostream* out) {
  *out << (name == LoopbackName::kIpv4 ? "127.0.0.1" : name == LoopbackName::kIpv6 ? "::1" : "either");
}

}  // namespace lumenfold

namespace {

using lumenfold::Action;
using lumenfold::Destination;
using lumenfold::Request;

using lumenfold::LoopbackName;

constexpr char kApp[] = "http://127.0.0.1:8123/";
// The user's own program listens on 8200; another user's on 8300; on 8400 the user's own on 127.0.0.1 and
// another user's on ::1; nothing elsewhere.
bool own_listener(int port, LoopbackName name) {
  // For kEither on 8400 this is false, because one of the two listeners there is another user's. A
  // port with no listener, such as 8301, gives the same false as 8300, so the cases expect both to
  // be refused.
  return port == 8200 || (port == 8400 && name == LoopbackName::kIpv4);
}

// One request and both halves of the verdict expected for it. The cases fill the fields by
// position, so a change of their order here has to be made in each row too.
struct NavigationCase {
  Request request;
  // Only a pointer: the string behind it must outlive the table, which is why long_address is a
  // named variable declared before the cases.
  const char* address;
  bool by_user;
  // Whether the user's gesture has already been used for a window. It is set only in kNewWindow
  // rows, where it turns a load or an opening outside into kIgnore.
  bool gesture_spent;
  Action expected;
  Destination destination;
};

TEST(NavigationVerdict, EachRequestLoadsGoesOutIsRefusedOrIsIgnored) {
  // 17 characters of scheme and 2100 more make 2117. The two rows that use it expect kIgnore,
  // which holds only while that is above kLongestAskedAddress.
  const std::string long_address = "lumenfold-test://" + std::string(2100, 'a');
  const NavigationCase cases[] = {
      // New windows: one for each gesture of the user's, for the app's pages in a window of ours.
      {Request::kNewWindow, "http://127.0.0.1:8123/second", true, false, Action::kLoad, Destination::kApp},
      {Request::kNewWindow, "", true, false, Action::kLoad, Destination::kApp},
      {Request::kNewWindow, "http://127.0.0.1:8123/second", true, true, Action::kIgnore, Destination::kApp},
      {Request::kNewWindow, "http://127.0.0.1:8123/second", false, false, Action::kIgnore, Destination::kApp},
      {Request::kNewWindow, "https://example.org/new", true, false, Action::kOpenOutside,
       Destination::kBrowser},
      {Request::kNewWindow, "https://example.org/new", true, true, Action::kIgnore, Destination::kBrowser},
      {Request::kNewWindow, "https://example.org/new", false, false, Action::kIgnore, Destination::kBrowser},
      {Request::kNewWindow, "http://127.0.0.1:8300/", true, false, Action::kOpenOutside,
       Destination::kBrowser},
      {Request::kNewWindow, "mailto:a@example.org", true, false, Action::kOpenOutside,
       Destination::kMailProgram},
      {Request::kNewWindow, "lumenfold-test://x", true, false, Action::kOpenOutside, Destination::kAskFirst},
      {Request::kNewWindow, "file:///etc/passwd", true, false, Action::kIgnore, Destination::kNowhere},
      // The user's own navigations: the app's pages and what the engine refuses stay, the rest goes out.
      {Request::kNavigate, "http://127.0.0.1:8123/next", true, false, Action::kLoad, Destination::kApp},
      {Request::kNavigate, "javascript:void(0)", true, false, Action::kLoad, Destination::kNowhere},
      {Request::kNavigate, "https://example.org/docs", true, false, Action::kOpenOutside,
       Destination::kBrowser},
      {Request::kNavigate, "http://127.0.0.1:8300/", true, false, Action::kOpenOutside,
       Destination::kBrowser},
      {Request::kNavigate, "lumenfold-test://x", true, false, Action::kOpenOutside, Destination::kAskFirst},
      // The page's own (scripts, redirects, forms, frames): the engine loads them, except on a listener of
      // this machine that is not the user's.
      {Request::kNavigate, "https://example.org/docs", false, false, Action::kLoad, Destination::kBrowser},
      {Request::kNavigate, "http://127.0.0.1:8123/next", false, false, Action::kLoad, Destination::kApp},
      {Request::kNavigate, "http://127.0.0.1:8200/", false, false, Action::kLoad, Destination::kBrowser},
      {Request::kNavigate, "http://127.0.0.1:8300/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kNavigate, "http://127.0.0.1:8301/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kNavigate, "http://LOCALHOST:8300/x", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kNavigate, "https://[::1]:8300/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kNavigate, "http://0.0.0.0:8300/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kNavigate, "http://localhost:8200/", false, false, Action::kLoad, Destination::kBrowser},
      // localhost may be reached on ::1 as well as on 127.0.0.1: another user's listener on either refuses
      // it.
      {Request::kNavigate, "http://127.0.0.1:8400/", false, false, Action::kLoad, Destination::kBrowser},
      {Request::kNavigate, "http://localhost:8400/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kNavigate, "http://[::1]:8400/", false, false, Action::kRefuseForeign, Destination::kBrowser},
      {Request::kNavigate, "http://127.0.0.1/", false, false, Action::kRefuseForeign, Destination::kBrowser},
      {Request::kNavigate, "http://127.0.0.2:8300/", false, false, Action::kLoad, Destination::kBrowser},
      // "Open Link" in the context menu follows the rules of a click.
      {Request::kOpenLink, "http://127.0.0.1:8123/next", true, false, Action::kLoad, Destination::kApp},
      {Request::kOpenLink, "https://example.org/docs", true, false, Action::kOpenOutside,
       Destination::kBrowser},
      {Request::kOpenLink, "http://127.0.0.1:8300/", true, false, Action::kOpenOutside,
       Destination::kBrowser},
      {Request::kOpenLink, "file:///etc/passwd", true, false, Action::kIgnore, Destination::kNowhere},
      // What a page fetches by itself goes with the app's cookies too: never to another user's listener,
      // whoever started it.
      {Request::kResource, "http://127.0.0.1:8123/api", false, false, Action::kLoad, Destination::kApp},
      {Request::kResource, "https://example.org/lib.js", false, false, Action::kLoad, Destination::kBrowser},
      {Request::kResource, "http://127.0.0.1:8200/image", false, false, Action::kLoad, Destination::kBrowser},
      {Request::kResource, "http://127.0.0.1:8300/image", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kResource, "http://127.0.0.1:8300/image", true, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kResource, "http://127.0.0.1:8400/", false, false, Action::kLoad, Destination::kBrowser},
      {Request::kResource, "http://localhost:8400/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kResource, "http://localhost:8123/", false, false, Action::kRefuseForeign,
       Destination::kBrowser},
      {Request::kResource, "http://127.0.0.2:8300/", false, false, Action::kLoad, Destination::kBrowser},
      // A question shows the whole address it asks about, so a longer one is not offered.
      {Request::kNavigate, long_address.c_str(), true, false, Action::kIgnore, Destination::kAskFirst},
      {Request::kNewWindow, long_address.c_str(), true, false, Action::kIgnore, Destination::kAskFirst},
  };
  for (const NavigationCase& each : cases) {
    // The app's address goes in third, between the requested address and by_user, so a row cannot
    // be passed on as it stands.
    const lumenfold::Verdict verdict = lumenfold::navigation_verdict(
        {each.request, each.address, kApp, each.by_user, each.gesture_spent}, own_listener);
    EXPECT_EQ(verdict.action, each.expected)
        << each.address << " request " << static_cast<int>(each.request) << " by user " << each.by_user;
    // Compared for ignored and refused requests too, so the destination has to be worked out even
    // where nothing is opened.
    EXPECT_EQ(verdict.destination, each.destination) << each.address;
  }
}

TEST(NavigationVerdict, TheListenerIsAskedAboutOnlyForThePagesOwnLoopbackLoads) {
  std::vector<std::pair<int, LoopbackName>> asked;
  // Notes each question in order and answers that the listener is not the user's own. The verdicts
  // are not looked at here, only the questions.
  const auto check = [&asked](int port, LoopbackName name) {
    asked.emplace_back(port, name);
    return false;
  };
  // Four requests that need no question: the app's own address, a host that is not loopback, and
  // two loopback addresses the user chose, which go outside whoever listens there.
  lumenfold::navigation_verdict({Request::kNavigate, "http://127.0.0.1:8123/", kApp, false, false}, check);
  lumenfold::navigation_verdict({Request::kNavigate, "https://example.org/", kApp, false, false}, check);
  lumenfold::navigation_verdict({Request::kNavigate, "http://127.0.0.1:8300/", kApp, true, false}, check);
  lumenfold::navigation_verdict({Request::kNewWindow, "http://127.0.0.1:8300/", kApp, true, false}, check);
  EXPECT_TRUE(asked.empty());
  lumenfold::navigation_verdict({Request::kNavigate, "http://localhost/", kApp, false, false}, check);
  lumenfold::navigation_verdict({Request::kNavigate, "https://[::1]/", kApp, false, false}, check);
  lumenfold::navigation_verdict({Request::kNavigate, "http://0.0.0.0:8300/", kApp, false, false}, check);
  // The whole list is compared, so a question put twice, or in another order, fails as well as a
  // missing one.
  EXPECT_EQ(asked,
            (std::vector<std::pair<int, LoopbackName>>{
                {80, LoopbackName::kEither}, {443, LoopbackName::kIpv6}, {8300, LoopbackName::kIpv4}}));
}

TEST(OutsideQuestion, NamesTheWholeAddressUpToTheLongestAsked) {
  const std::string longest = "lumenfold-test://" + std::string(lumenfold::kLongestAskedAddress - 17, 'a');
  ASSERT_EQ(longest.size(), lumenfold::kLongestAskedAddress);
  const std::string question = lumenfold::outside_question(longest);
  EXPECT_NE(question.find(longest), std::string::npos);
  // The address has no %s in it, so one found here would be a placeholder left unfilled in the
  // question's text.
  EXPECT_EQ(question.find("%s"), std::string::npos);
  // The limit is inclusive: an address of exactly this length is still offered, while the longer
  // one in the table above is ignored.
  EXPECT_EQ(
      lumenfold::navigation_verdict({Request::kNavigate, longest, kApp, true, false}, own_listener).action,
      Action::kOpenOutside);
}

}  // namespace
