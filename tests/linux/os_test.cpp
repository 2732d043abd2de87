// The Linux build's files: only a regular file is read as the port file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "discovery.h"
#include "support.h"

namespace {

using testing_support::TempDir;

// A FIFO given the port file's name, with a port waiting in it that another program wrote: no port, and no
// wait for a writer. (Read, it would give 4321.)
TEST(ReadPort, AFifoHoldsNoPortWhateverIsWaitingInIt) {
  const TempDir dir;
  const std::filesystem::path fifo = dir.path() / "launcher.port";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "4321\n", 5), 5);
  EXPECT_EQ(lumenfold::read_port(dir.path().native()), 0);
  close(writer);
}

}  // namespace
