#include "addresses.h"

#include <gtest/gtest.h>

namespace {

using lumenfold::Destination;

struct AddressCase {
  const char* address;
  Destination expected;
};

TEST(DestinationOf, AppPagesStayAndEverythingElseGoesOutOrNowhere) {
  const std::string app = "http://127.0.0.1:8123/";
  const AddressCase cases[] = {
      {"http://127.0.0.1:8123/", Destination::kApp},
      {"http://127.0.0.1:8123/notebooks/report.ipynb?kernel=1#cell", Destination::kApp},
      {"HTTP://127.0.0.1:8123/second", Destination::kApp},
      {"http://user:secret@127.0.0.1:8123/", Destination::kApp},
      {"http://127.0.0.1:08123/", Destination::kApp},
      {"", Destination::kApp},
      {"about:blank", Destination::kApp},
      {"about:srcdoc", Destination::kApp},
      {"blob:http://127.0.0.1:8123/6f1e2a", Destination::kApp},
      // Another port, host or scheme of the same machine is another site.
      {"http://127.0.0.1:8124/", Destination::kBrowser},
      {"http://localhost:8123/", Destination::kBrowser},
      {"https://127.0.0.1:8123/", Destination::kBrowser},
      {"http://127.0.0.1/", Destination::kBrowser},
      {"https://example.org/docs", Destination::kBrowser},
      {"http://127.0.0.1:8123@example.org/", Destination::kBrowser},
      {"mailto:someone@example.org?subject=Report", Destination::kMailProgram},
      {"MAILTO:someone@example.org", Destination::kMailProgram},
      {"vscode://file/home/user/report.py", Destination::kAskFirst},
      {"zoommtg://zoom.us/join?confno=1", Destination::kAskFirst},
      {"file:///etc/passwd", Destination::kNowhere},
      {"javascript:alert(1)", Destination::kNowhere},
      {"data:text/html,<p>hi", Destination::kNowhere},
      {"about:config", Destination::kNowhere},
      {"blob:https://example.org/6f1e2a", Destination::kNowhere},
      {"C:\\Windows\\System32\\calc.exe", Destination::kNowhere},
      {"\\\\server\\share\\setup.exe", Destination::kNowhere},
      {"/second", Destination::kNowhere},
      {"http:/127.0.0.1:8123/", Destination::kNowhere},
      {"http://127.0.0.1:81x/", Destination::kNowhere},
  };
  for (const AddressCase& each : cases)
    EXPECT_EQ(lumenfold::destination_of(each.address, app), each.expected) << each.address;
}

TEST(DestinationOf, TheDefaultPortOfTheSchemeCounts) {
  EXPECT_EQ(lumenfold::destination_of("http://127.0.0.1/x", "http://127.0.0.1:80/"), Destination::kApp);
  EXPECT_EQ(lumenfold::destination_of("http://[::1]:8123/x", "http://[::1]:8123/"), Destination::kApp);
  EXPECT_EQ(lumenfold::destination_of("http://[::1]:8124/x", "http://[::1]:8123/"), Destination::kBrowser);
}

TEST(OriginOf, NamesSchemeHostAndPort) {
  EXPECT_EQ(lumenfold::origin_of("http://127.0.0.1:8123/notebooks/a?b#c"), "http://127.0.0.1:8123");
  EXPECT_EQ(lumenfold::origin_of("HTTPS://Example.org/"), "https://example.org:443");
  EXPECT_EQ(lumenfold::origin_of("about:blank"), "about:blank");
}

}  // namespace
