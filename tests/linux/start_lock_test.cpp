// The start lock of the Linux build: an abstract Unix socket, held by one launch at a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os.h"
#include "support_posix.h"

namespace {

using testing_support::TempDir;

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
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    lumenfold::StartLock lock(dir.path().native());
    const char taken = lock.take() ? 'y' : 'n';
    (void)!write(ready[1], &taken, 1);
    pause();
    _exit(0);
  }
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  lumenfold::StartLock lock(dir.path().native());
  EXPECT_FALSE(lock.take());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(lock.take());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
