// Who owns a loopback listener in the Linux build: the decision on tables in the kernel's format, and on the
// kernel's own tables with real sockets of this user and of another.
#include "linux/listeners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "discovery.h"
#include "os.h"
#include "support_posix.h"

// Its rows use the names that the portable rule's table gives to addresses, in the kernel's spelling.
namespace kernel_tables {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

constexpr unsigned kUser = 1000;
constexpr unsigned kOtherUser = 1001;
constexpr int kPort = 8080;  // 1F90 in the tables

const char kTcpHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const char kTcp6Header[] =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n";

// One row as the kernel prints it on this machine (x86-64): addresses as native words in hexadecimal.
std::string row(const std::string& local, const std::string& remote, const char* state, unsigned uid) {
  return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " +
         std::to_string(uid) + "        0 31337 1 0000000000000000 100 0 0 10 0\n";
}
std::string tcp_listener(const std::string& address, unsigned uid, const char* port = "1F90") {
  return row(address + ":" + port, "00000000:0000", "0A", uid);
}
std::string tcp6_listener(const std::string& address, unsigned uid) {
  return row(address + ":1F90", "00000000000000000000000000000000:0000", "0A", uid);
}

const std::string kLoopback = "0100007F";
const std::string kAnyAddress = "00000000";
const std::string kAnyAddress6 = "00000000000000000000000000000000";
const std::string kMappedLoopback6 = "0000000000000000FFFF00000100007F";
const std::string kLoopback6 = "00000000000000000000000001000000";

struct TableCase {
  const char* name;
  std::string tcp;   // rows of /proc/net/tcp, after its header
  std::string tcp6;  // rows of /proc/net/tcp6, after its header
  bool own;
};
void PrintTo(const TableCase& value, std::ostream* out) {
  *out << value.name;
}

std::vector<TableCase> table_cases() {
  return {
      {"SameUserOnLoopback", tcp_listener(kLoopback, kUser), "", true},
      {"RootOnLoopback", tcp_listener(kLoopback, 0), "", true},
      {"AnotherUserOnLoopback", tcp_listener(kLoopback, kOtherUser), "", false},
      {"NoRowsAtAll", "", "", false},
      {"NoListeningRow",
       row(kLoopback + ":1F90", kLoopback + ":9C40", "01", kUser) +
           row(kLoopback + ":1F90", kLoopback + ":9C41", "06", kUser),
       "", false},
      {"ARowOnAnotherAddress", tcp_listener("0200007F", kUser) + tcp_listener("0500000A", kUser), "", false},
      {"ARowOnAnotherPort", tcp_listener(kLoopback, kUser, "1F91"), "", false},
      {"SameUserOnTheWildcard", tcp_listener(kAnyAddress, kUser), "", true},
      {"AnotherUserOnTheWildcard", tcp_listener(kAnyAddress, kOtherUser), "", false},
      {"SameUserOnTheIpv6Wildcard", "", tcp6_listener(kAnyAddress6, kUser), true},
      {"AnotherUserOnTheIpv6Wildcard", "", tcp6_listener(kAnyAddress6, kOtherUser), false},
      {"SameUserOnMappedLoopback", "", tcp6_listener(kMappedLoopback6, kUser), true},
      {"OnlyTheIpv6Loopback", "", tcp6_listener(kLoopback6, kUser), false},
      // Any listener of another user that could take the connection is enough to refuse the port.
      {"OwnOnLoopbackAnotherUserOnTheIpv6Wildcard", tcp_listener(kLoopback, kUser),
       tcp6_listener(kAnyAddress6, kOtherUser), false},
      {"OthersElsewhereDoNotMatter",
       tcp_listener(kLoopback, kOtherUser, "0016") + tcp_listener(kLoopback, kUser) +
           tcp_listener("0200007F", kOtherUser),
       "", true},
      {"ALineThatIsNotARow", "garbage 0: 0100007F:1F90\n" + tcp_listener(kLoopback, kUser), "", true},
  };
}

class ListenerTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(ListenerTables, OnlyTheUserOrRootCountsAsOwn) {
  const TempDir dir;
  write_file(dir.path() / "tcp", kTcpHeader + GetParam().tcp);
  write_file(dir.path() / "tcp6", kTcp6Header + GetParam().tcp6);
  EXPECT_EQ(lumenfold::loopback_listener_is_own(lumenfold::listening_sockets(
                {(dir.path() / "tcp").string(), (dir.path() / "tcp6").string()}, kPort, kUser)),
            GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(Owners, ListenerTables, ::testing::ValuesIn(table_cases()),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// localhost: the engine may connect to 127.0.0.1 or to ::1, so another user's listener on ::1 refuses the
// port however the user's own listens on 127.0.0.1; over 127.0.0.1 alone it does not matter.
TEST(ListenerTable, ForLocalhostBothLoopbackAddressesCount) {
  const TempDir dir;
  write_file(dir.path() / "tcp", kTcpHeader + tcp_listener(kLoopback, kUser));
  write_file(dir.path() / "tcp6", kTcp6Header + tcp6_listener(kLoopback6, kOtherUser));
  const std::vector<std::string> tables = {(dir.path() / "tcp").string(), (dir.path() / "tcp6").string()};
  EXPECT_TRUE(lumenfold::loopback_listener_is_own(lumenfold::listening_sockets(tables, kPort, kUser),
                                                  lumenfold::LoopbackName::kIpv4));
  EXPECT_FALSE(lumenfold::loopback_listener_is_own(lumenfold::listening_sockets(tables, kPort, kUser),
                                                   lumenfold::LoopbackName::kEither));
  EXPECT_FALSE(lumenfold::loopback_listener_is_own(lumenfold::listening_sockets(tables, kPort, kUser),
                                                   lumenfold::LoopbackName::kIpv6));
  write_file(dir.path() / "tcp6", kTcp6Header + tcp6_listener(kLoopback6, kUser));
  EXPECT_TRUE(lumenfold::loopback_listener_is_own(lumenfold::listening_sockets(tables, kPort, kUser),
                                                  lumenfold::LoopbackName::kEither));
}

TEST(ListenerTable, ATableThatCannotBeReadShowsNoOwner) {
  const TempDir dir;
  write_file(dir.path() / "tcp6", kTcp6Header + tcp6_listener(kAnyAddress6, kUser));
  // A missing IPv4 table (say, no /proc) loses nothing of the IPv6 one, and both missing show nothing.
  EXPECT_TRUE(lumenfold::loopback_listener_is_own(lumenfold::listening_sockets(
      {(dir.path() / "tcp").string(), (dir.path() / "tcp6").string()}, kPort, kUser)));
  EXPECT_TRUE(lumenfold::listening_sockets({(dir.path() / "none").string()}, kPort, kUser).empty());
}

// A socket listening on port 0 of address (the system picks the port): its port; 0 when it could not listen,
// -1 when the system has no sockets of that family (IPv6 may be off).
int listen_on(int family, const char* address, int& sock) {
  sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, address, &in->sin_addr);
    length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &in6->sin6_addr);
    length = sizeof *in6;
  }
  if (bind(sock, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(sock, 8) != 0) return 0;
  getsockname(sock, reinterpret_cast<sockaddr*>(&storage), &length);
  return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

struct SocketCase {
  const char* name;
  int family;
  const char* address;
};
void PrintTo(const SocketCase& value, std::ostream* out) {
  *out << value.name;
}

class RealListeners : public ::testing::TestWithParam<SocketCase> {};

TEST_P(RealListeners, TheUsersOwnIsAHost) {
  int sock = -1;
  const int port = listen_on(GetParam().family, GetParam().address, sock);
  if (port < 0) GTEST_SKIP() << "no sockets of this family here";
  ASSERT_GT(port, 0);
  EXPECT_TRUE(lumenfold::listener_is_own(port));
  EXPECT_TRUE(lumenfold::host_answers(port));
  close(sock);
  EXPECT_FALSE(lumenfold::listener_is_own(port));
}

// Needs root, to listen as another user ("nobody").
TEST_P(RealListeners, AnotherUsersIsNoHostThoughItAcceptsConnections) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to listen as another user: run the tests as root to include it (CI does)";
  const testing_support::ReportingChild listener =
      testing_support::fork_reporting_child([](const auto& report) {
        int sock = -1;
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) report(0);
        report(listen_on(GetParam().family, GetParam().address, sock));
      });
  ASSERT_TRUE(listener.reported);
  const auto port = static_cast<int>(listener.number);
  if (port < 0) {
    testing_support::end_child(listener);
    GTEST_SKIP() << "no sockets of this family here";
  }
  ASSERT_GT(port, 0);
  EXPECT_TRUE(lumenfold::port_open(port));
  EXPECT_FALSE(lumenfold::listener_is_own(port));
  EXPECT_FALSE(lumenfold::host_answers(port));
  testing_support::end_child(listener);
}

INSTANTIATE_TEST_SUITE_P(Addresses, RealListeners,
                         ::testing::Values(SocketCase{"Loopback", AF_INET, "127.0.0.1"},
                                           SocketCase{"Wildcard", AF_INET, "0.0.0.0"},
                                           SocketCase{"Ipv6Wildcard", AF_INET6, "::"}),
                         [](const ::testing::TestParamInfo<SocketCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kernel_tables
