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

using lumenfold::LoopbackName;

struct RuleCase {
  const char* name;
  std::vector<ListeningSocket> sockets;
  // False covers two outcomes: another user's socket may take the connection, or no socket in the
  // list takes it, as with an empty list.
  bool own;
  // The address the connection is made to.
  LoopbackName to = LoopbackName::kIpv4;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase; without it a failure would show the struct's raw bytes.
void PrintTo(const RuleCase& value, std::ostream* out) {
  *out << value.name;
}

class LoopbackListenerRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LoopbackListenerRule, AllThatTakeTheConnectionMustBeOwn) {
  EXPECT_EQ(lumenfold::loopback_listener_is_own(GetParam().sockets, GetParam().to), GetParam().own);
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
        RuleCase{"AnAddressOfNoKnownLength", {{Address{127, 0, 0}, true}}, false},
        // A connection to ::1 goes to a socket on ::1 or on the IPv6 wildcard.
        RuleCase{"ToIpv6OwnOnIpv6Loopback", {{kLoopback6, true}}, true, LoopbackName::kIpv6},
        RuleCase{"ToIpv6OtherOnIpv6Loopback", {{kLoopback6, false}}, false, LoopbackName::kIpv6},
        RuleCase{"ToIpv6OwnOnTheIpv6Wildcard", {{kAny6, true}}, true, LoopbackName::kIpv6},
        RuleCase{"ToIpv6OnlyOnLoopback", {{kLoopback, true}}, false, LoopbackName::kIpv6},
        RuleCase{"ToIpv6OnlyOnMappedLoopback", {{kMappedLoopback, true}}, false, LoopbackName::kIpv6},
        RuleCase{"ToIpv6OwnOnIpv6LoopbackOtherOnLoopback",
                 {{kLoopback6, true}, {kLoopback, false}},
                 true,
                 LoopbackName::kIpv6},
        // localhost may reach either: every socket that takes either connection must be own.
        RuleCase{"ToEitherOwnOnLoopbackOtherOnIpv6Loopback",
                 {{kLoopback, true}, {kLoopback6, false}},
                 false,
                 LoopbackName::kEither},
        RuleCase{"ToEitherOtherOnLoopbackOwnOnIpv6Loopback",
                 {{kLoopback, false}, {kLoopback6, true}},
                 false,
                 LoopbackName::kEither},
        RuleCase{"ToEitherOwnOnBoth", {{kLoopback, true}, {kLoopback6, true}}, true, LoopbackName::kEither},
        RuleCase{"ToEitherOwnOnIpv6LoopbackOnly", {{kLoopback6, true}}, true, LoopbackName::kEither},
        RuleCase{"ToEitherOwnOnTheIpv6Wildcard", {{kAny6, true}}, true, LoopbackName::kEither},
        RuleCase{"ToEitherNothing", {{kLan, true}}, false, LoopbackName::kEither}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

}  // namespace
