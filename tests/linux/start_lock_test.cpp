// The start lock of the Linux build: an abstract Unix socket, held by one launch at a time.
#include <gtest/gtest.h>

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
  const testing_support::ReportingChild holder =
      testing_support::fork_reporting_child([&](const auto& report) {
        lumenfold::StartLock lock(dir.path().native());
        report(lock.take() ? 1 : 0);
      });
  ASSERT_TRUE(holder.reported);
  EXPECT_EQ(holder.number, 1);
  lumenfold::StartLock lock(dir.path().native());
  EXPECT_FALSE(lock.take());
  testing_support::end_child(holder);
  EXPECT_TRUE(lock.take());
}

}  // namespace
