// The rule for who may be shown as the host, the same for both builds: which listening sockets take a
// connection to 127.0.0.1, and when all of those are the user's own.
#include "listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Address = std::vector<unsigned char>;
using lumenfold::ListeningSocket;

const Address kLoopback{127, 0, 0, 1};
const Address kAny4(4, 0);
const Address kOtherLoopback{127, 0, 0, 2};
const Address kLan{192, 168, 1, 20};
const Address kAny6(16, 0);
const Address kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Address kMappedLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
const Address kMappedOther{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 2};

struct RuleCase {
  const char* name;
  std::vector<ListeningSocket> sockets;
  bool own;
};
void PrintTo(const RuleCase& value, std::ostream* out) {
  *out << value.name;
}

class LoopbackListenerRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LoopbackListenerRule, AllThatTakeTheConnectionMustBeOwn) {
  EXPECT_EQ(lumenfold::loopback_listener_is_own(GetParam().sockets), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, LoopbackListenerRule,
    ::testing::Values(
        RuleCase{"None", {}, false}, RuleCase{"OwnOnLoopback", {{kLoopback, true}}, true},
        RuleCase{"OtherOnLoopback", {{kLoopback, false}}, false},
        RuleCase{"OwnOnTheIpv4Wildcard", {{kAny4, true}}, true},
        RuleCase{"OtherOnTheIpv4Wildcard", {{kAny4, false}}, false},
        RuleCase{"OwnOnTheIpv6Wildcard", {{kAny6, true}}, true},
        RuleCase{"OtherOnTheIpv6Wildcard", {{kAny6, false}}, false},
        RuleCase{"OwnOnMappedLoopback", {{kMappedLoopback, true}}, true},
        RuleCase{"OtherOnMappedLoopback", {{kMappedLoopback, false}}, false},
        // These never get a connection to 127.0.0.1, whoever owns them.
        RuleCase{"OnlyOnIpv6Loopback", {{kLoopback6, true}}, false},
        RuleCase{"OnlyOnAnotherLoopbackAddress", {{kOtherLoopback, true}}, false},
        RuleCase{"OnlyOnTheLan", {{kLan, true}}, false},
        RuleCase{"OnlyOnAnotherMappedAddress", {{kMappedOther, true}}, false},
        RuleCase{"OwnOnLoopbackOtherOnIpv6Loopback", {{kLoopback, true}, {kLoopback6, false}}, true},
        RuleCase{"OwnOnLoopbackOtherOnTheIpv6Wildcard", {{kLoopback, true}, {kAny6, false}}, false},
        RuleCase{"OtherOnTheIpv4WildcardOwnOnLoopback", {{kAny4, false}, {kLoopback, true}}, false},
        RuleCase{"OwnOnBothWildcards", {{kAny4, true}, {kAny6, true}}, true},
        RuleCase{"AnAddressOfNoKnownLength", {{Address{127, 0, 0}, true}}, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

}  // namespace
