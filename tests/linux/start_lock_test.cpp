// The start lock and the one launcher of the Linux build: abstract Unix sockets, held by one launch of a user
// at a time, that another user's program can neither take nor block.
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

TEST(StartLock, OneHolderPerInstallDirectory) {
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

TEST(StartLock, ALaunchThatDiesLeavesItFree) {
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

// Another local user who binds the names of this user's locks first, knowing the install path and the
// user's id: as a listener, and as a socket that only holds the name.
ReportingChild squat(const std::string& name, bool listens) {
  return fork_reporting_child([&](const Report& report) {
    if (setgid(65534) != 0 || setuid(65534) != 0) report(-1);
    const std::string full = name + "-" + std::to_string(0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, full.data(), full.size());
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
    const bool bound = bind(sock, reinterpret_cast<sockaddr*>(&address), length) == 0;
    report(bound && (!listens || listen(sock, 1) == 0) ? 1 : 0);
  });
}

TEST(StartLock, AnotherUsersSocketOnTheNameNeitherHoldsNorBlocksIt) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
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

TEST(Instance, ALaterLaunchHandsOverToTheRunningOneWhichIsAskedToShowItself) {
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

}  // namespace
