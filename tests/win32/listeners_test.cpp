// Who owns a loopback listener in the Windows build: the decision on account identifiers, and the system's
// table of listeners with sockets of this process.
#include "win32/listeners.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "discovery.h"
#include "os.h"
#include "support.h"
#include "win32/loopback_listener.h"

namespace {

// An account identifier from its text form, freed with the object.
class Sid {
 public:
  // A null text leaves the identifier null, which stands for an owner that could not be told. A
  // text that does not convert leaves it null as well, so the parameterized test compares the
  // result with the text before it relies on it.
  explicit Sid(const wchar_t* text) {
    if (text) ConvertStringSidToSidW(text, &sid_);
  }
  // ConvertStringSidToSidW allocates with LocalAlloc, so LocalFree is its match. It accepts null,
  // so an object without an identifier needs no check here.
  ~Sid() { LocalFree(sid_); }
  // A copy would hold the same pointer and free it a second time.
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// Two of the cases change one part of this: 1002 in place of 1001 is another account of the same
// domain, and S-1-5-21-1-2-3-1001 keeps the last number under another domain.
const wchar_t kUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

struct OwnerCase {
  const char* name;
  const wchar_t* owner;  // null: the owner could not be told
  bool own;
};

class OwnerDecision : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerDecision, OnlyTheUserOrSystemCountsAsOwn) {
  const Sid user(kUser);
  const Sid owner(GetParam().owner);
  ASSERT_NE(user.get(), nullptr);
  // A mistyped identifier would become null and let the cases that expect false pass for the wrong
  // reason; this stops them.
  ASSERT_EQ(owner.get() == nullptr, GetParam().owner == nullptr);
  EXPECT_EQ(lumenfold::owner_counts_as_own(owner.get(), user.get()), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerDecision,
    ::testing::Values(OwnerCase{"SameUser", kUser, true}, OwnerCase{"LocalSystem", L"S-1-5-18", true},
                      OwnerCase{"AnotherUserOfTheSameDomain",
                                L"S-1-5-21-1004336348-1177238915-682003330-1002", false},
                      OwnerCase{"TheSameNumberInAnotherDomain", L"S-1-5-21-1-2-3-1001", false},
                      OwnerCase{"LocalService", L"S-1-5-19", false},
                      OwnerCase{"TheAdministratorsGroup", L"S-1-5-32-544", false},
                      OwnerCase{"Unknown", nullptr, false}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

TEST(OwnerDecision, WithoutTheUsersOwnIdentifierOnlySystemCounts) {
  const Sid system(L"S-1-5-18");
  const Sid user(kUser);
  EXPECT_TRUE(lumenfold::owner_counts_as_own(system.get(), nullptr));
  EXPECT_FALSE(lumenfold::owner_counts_as_own(user.get(), nullptr));
}

// The tests' own listeners belong to this process, and so to its user.
TEST(ListenerIsOwn, ThisProcesssListenerOnLoopbackOrTheWildcardIsOwn) {
  testing_support::Listener loopback;
  EXPECT_TRUE(lumenfold::listener_is_own(loopback.port()));
  EXPECT_TRUE(lumenfold::host_answers(loopback.port()));

  const SOCKET wildcard = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // The zeroed structure asks for port 0, so the system picks a free one; getsockname below writes
  // the chosen port back into the same structure.
  ASSERT_EQ(bind(wildcard, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(wildcard, 4), 0);
  testing_support::hold_socket_in_this_process(wildcard);
  int length = sizeof address;
  getsockname(wildcard, reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_TRUE(lumenfold::listener_is_own(ntohs(address.sin_port)));
  closesocket(wildcard);
}

TEST(ListenerIsOwn, NoListenerIsNoOwner) {
  EXPECT_FALSE(lumenfold::listener_is_own(testing_support::closed_port()));
}

}  // namespace
