// The start lock and the one launcher of the Linux build: files and a socket in the user's runtime folder, or
// abstract Unix sockets without one, held by one launch of a user at a time, that another user's program can
// neither take nor block. The tests that hold for both run once with a runtime folder and once without.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "os.h"
#include "paths.h"
#include "support_posix.h"

namespace {

using namespace testing_support;

// Where the names live for a test: a runtime folder of the user's own, or none (the abstract names).
enum class Names { kRuntimeFolder, kAbstract };
void PrintTo(Names names, std::ostream* out) {
  *out << (names == Names::kRuntimeFolder ? "RuntimeFolder" : "Abstract");
}

// XDG_RUNTIME_DIR for as long as it lives: a folder of the user's own, or one open to others (which the
// launcher does not use, so that the abstract names serve), then the variable as it was.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(Names names) {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    had_ = set != nullptr;
    if (had_) saved_ = set;
    fs::permissions(folder_.path(), names == Names::kRuntimeFolder ? fs::perms(0700) : fs::perms(0755));
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~RuntimeFolder() {
    if (had_)
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

 private:
  TempDir folder_{"lumenfold runtime"};
  bool had_ = false;
  std::string saved_;
};

class LockTest : public ::testing::TestWithParam<Names> {
 protected:
  RuntimeFolder runtime_{GetParam()};
};

TEST_P(LockTest, OneStartLockHolderPerInstallDirectory) {
  const TempDir dir, other;
  lumenfold::StartLock first(dir.path().native());
  lumenfold::StartLock second(dir.path().native());
  lumenfold::StartLock elsewhere(other.path().native());
  EXPECT_TRUE(first.take());
  EXPECT_TRUE(first.take());
  EXPECT_FALSE(second.take());
  EXPECT_TRUE(elsewhere.take());
  first.release();
  EXPECT_TRUE(second.take());
  EXPECT_FALSE(first.take());
}

TEST_P(LockTest, ALaunchThatDiesLeavesTheStartLockFree) {
  const TempDir dir;
  const ReportingChild holder = fork_reporting_child([&](const auto& report) {
    lumenfold::StartLock lock(dir.path().native());
    report(lock.take() ? 1 : 0);
  });
  ASSERT_TRUE(holder.reported);
  EXPECT_EQ(holder.number, 1);
  lumenfold::StartLock lock(dir.path().native());
  EXPECT_FALSE(lock.take());
  end_child(holder);
  EXPECT_TRUE(lock.take());
}

// The abstract socket address of name (its first byte is a zero, the rest need not end in one), and its
// length.
struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  explicit AbstractAddress(const std::string& name) {
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// Another local user who binds the names of this user's locks first, knowing the install path and the
// user's id: as a listener, and as a socket that only holds the name.
ReportingChild squat(const std::string& name, bool listens) {
  return fork_reporting_child([&](const Report& report) {
    if (setgid(65534) != 0 || setuid(65534) != 0) report(-1);
    const AbstractAddress address(name + "-" + std::to_string(0));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = bind(sock, address.get(), address.length) == 0;
    report(bound && (!listens || listen(sock, 1) == 0) ? 1 : 0);
  });
}

TEST_P(LockTest, AnotherUsersSocketOnTheNameNeitherHoldsNorBlocksIt) {
  if (getuid() != 0)
    GTEST_SKIP() << "needs root to act as another user: run the tests as root to include it (CI does)";
  for (const bool listens : {true, false}) {
    const TempDir dir;
    const ReportingChild squatter = squat(lumenfold::start_lock_name(dir.path().native()), listens);
    ASSERT_EQ(squatter.number, 1);
    lumenfold::StartLock lock(dir.path().native());
    EXPECT_TRUE(lock.take()) << (listens ? "listening" : "bound");
    lumenfold::Instance instance(dir.path().native());
    end_child(squatter);
    const ReportingChild instance_squatter =
        squat(lumenfold::lock_name("instance", dir.path().native()), listens);
    ASSERT_EQ(instance_squatter.number, 1);
    EXPECT_TRUE(instance.claim()) << (listens ? "listening" : "bound");
    end_child(instance_squatter);
  }
}

// The running launcher: claims the directory, then answers requests to show itself, counting them in a file.
pid_t run_first_launcher(const fs::path& dir, const fs::path& count) {
  const pid_t pid = fork();
  if (pid == 0) {
    lumenfold::Instance instance(dir.native());
    if (!instance.claim()) _exit(2);
    write_file(count, "0");
    for (int shown = 0;;) {
      if (instance.show_requested()) write_file(count, std::to_string(++shown));
      usleep(20000);
    }
  }
  return pid;
}

TEST_P(LockTest, ALaterLaunchHandsOverToTheRunningOneWhichIsAskedToShowItself) {
  const TempDir dir, other, state;
  const fs::path count = state.path() / "shown";
  const pid_t first = run_first_launcher(dir.path(), count);
  ASSERT_TRUE(eventually([&] { return fs::exists(count); }));
  for (int launch = 1; launch <= 3; ++launch) {
    lumenfold::Instance later(dir.path().native());
    EXPECT_FALSE(later.claim());
    // The first one answers as soon as it sees the request, then shows itself.
    EXPECT_TRUE(eventually([&] { return read_file(count) == std::to_string(launch); })) << launch;
  }
  // Another install directory is another app.
  lumenfold::Instance elsewhere(other.path().native());
  EXPECT_TRUE(elsewhere.claim());
  // Once the first has ended, the next launch is the one.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  lumenfold::Instance next(dir.path().native());
  EXPECT_TRUE(next.claim());
  EXPECT_FALSE(next.show_requested());
  lumenfold::Instance after(dir.path().native());
  next.release();
  EXPECT_TRUE(after.claim());
}

// A stranger who binds the one launcher's name first cannot split the app in two where the user has a
// runtime folder: the second launch of the user still hands over to the first.
TEST(Instance, AStrangerOnTheNameCannotSplitTheAppWhereTheUserHasARuntimeFolder) {
  if (getuid() != 0)
    GTEST_SKIP() << "needs root to act as another user: run the tests as root to include it (CI does)";
  const RuntimeFolder runtime(Names::kRuntimeFolder);
  const TempDir dir, state;
  const ReportingChild squatter = squat(lumenfold::lock_name("instance", dir.path().native()), true);
  ASSERT_EQ(squatter.number, 1);
  const fs::path count = state.path() / "shown";
  const pid_t first = run_first_launcher(dir.path(), count);
  ASSERT_TRUE(eventually([&] { return fs::exists(count); }));
  lumenfold::Instance second(dir.path().native());
  EXPECT_FALSE(second.claim()) << "a second launcher of the same app";
  EXPECT_TRUE(eventually([&] { return read_file(count) == "1"; }));
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  end_child(squatter);
}

// Another user who connects to the one launcher's abstract name, as the user's later launch does to ask it to
// show itself, gets no answer and shows nothing: the connection is closed, and the count stays at 0 until the
// user's own request comes.
TEST(Instance, AStrangersRequestToShowIsNotObeyed) {
  if (getuid() != 0)
    GTEST_SKIP() << "needs root to act as another user: run the tests as root to include it (CI does)";
  const RuntimeFolder abstract(Names::kAbstract);
  const TempDir dir, state;
  const fs::path count = state.path() / "shown";
  const pid_t first = run_first_launcher(dir.path(), count);
  ASSERT_TRUE(eventually([&] { return fs::exists(count); }));
  const std::string name = lumenfold::lock_name("instance", dir.path().native()) + "-0";
  const ReportingChild stranger = fork_reporting_child([&](const Report& report) {
    if (setgid(65534) != 0 || setuid(65534) != 0) report(-1);
    const AbstractAddress address(name);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(sock, address.get(), address.length) != 0) report(-2);
    // The answer the user's own launch waits for, or the end of the connection.
    char answer = 0;
    report(recv(sock, &answer, 1, 0) == 1 ? answer : 0);
  });
  EXPECT_EQ(stranger.number, 0) << "the stranger was answered";
  end_child(stranger);
  EXPECT_EQ(read_file(count), "0");
  lumenfold::Instance later(dir.path().native());
  EXPECT_FALSE(later.claim());
  EXPECT_TRUE(eventually([&] { return read_file(count) == "1"; }));
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
}

// Strangers who connect to the abstract name and never send a byte: the one launcher closes them at once, so
// that a request of the user's that comes after a thousand of them is still seen and answered within moments.
TEST(Instance, AThousandSilentStrangersNeitherStallNorHideARequest) {
  if (getuid() != 0)
    GTEST_SKIP() << "needs root to act as another user: run the tests as root to include it (CI does)";
  const RuntimeFolder abstract(Names::kAbstract);
  const TempDir dir, state;
  const fs::path count = state.path() / "shown";
  const pid_t first = run_first_launcher(dir.path(), count);
  ASSERT_TRUE(eventually([&] { return fs::exists(count); }));
  const std::string name = lumenfold::lock_name("instance", dir.path().native()) + "-0";
  const ReportingChild strangers = fork_reporting_child([&](const Report& report) {
    if (setgid(65534) != 0 || setuid(65534) != 0) report(-1);
    const AbstractAddress address(name);
    int connected = 0;
    for (int i = 0; i < 1000; ++i) {
      const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(sock, address.get(), address.length) == 0) ++connected;
    }
    report(connected);
  });
  EXPECT_EQ(strangers.number, 1000);
  lumenfold::Instance later(dir.path().native());
  EXPECT_FALSE(later.claim());
  EXPECT_TRUE(eventually([&] { return read_file(count) == "1"; }, 3000)) << "the request was not seen";
  end_child(strangers);
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, LockTest, ::testing::Values(Names::kRuntimeFolder, Names::kAbstract),
                         [](const ::testing::TestParamInfo<Names>& info) {
                           return info.param == Names::kRuntimeFolder ? "RuntimeFolder" : "Abstract";
                         });

}  // namespace
