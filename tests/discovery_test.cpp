#include "discovery.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>

#include "fuzz/port_model.h"
#include "os.h"
#include "port_cases.h"
#include "support.h"

namespace {

using lumenfold::port_open;
using lumenfold::read_port;
using lumenfold::wait_port;
using testing_support::Listener;
using testing_support::TempDir;
using testing_support::write_file;

using port_cases::PortFileCase;

lumenfold::LocalSystem local;

class ReadPortTest : public ::testing::TestWithParam<PortFileCase> {};

TEST_P(ReadPortTest, ReadsTheFirstNumberByTheStreamRules) {
  const TempDir dir;
  write_file(dir.path() / "launcher.port", GetParam().bytes);
  EXPECT_EQ(read_port(dir.path().native()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(PortFiles, ReadPortTest, ::testing::ValuesIn(port_cases::all()),
                         [](const ::testing::TestParamInfo<PortFileCase>& info) { return info.param.name; });

TEST(ReadPort, NoFileOrADirectoryGivesZero) {
  const TempDir dir;
  EXPECT_EQ(read_port(dir.path().native()), 0);
  std::filesystem::create_directory(dir.path() / "launcher.port");
  EXPECT_EQ(read_port(dir.path().native()), 0);
}

// Only the first kPortFileLimit bytes count: the same number as before for any file up to that size, and a
// file that never ends is not read to its end. A number whose digits go on past them is no port: cut there,
// 38883 would read as 3888, another program's port.
static_assert(port_model::kLimit == static_cast<std::string::size_type>(lumenfold::kPortFileLimit));

TEST(ReadPort, ReadsABoundedPrefixAndNoNumberCutByIt) {
  const TempDir dir;
  const std::string padding(lumenfold::kPortFileLimit - 4, ' ');
  const struct {
    std::string after_padding;
    int port;
  } cases[] = {{"4321", 4321},
               {"4321\n", 4321},
               {"4321 7", 4321},
               {"43210", 0},
               {"43210\n", 0},
               {"    4321", 0},
               {"3888" + std::string(100, '3'), 0}};
  for (const auto& file : cases) {
    write_file(dir.path() / "launcher.port", padding + file.after_padding);
    EXPECT_EQ(read_port(dir.path().native()), file.port) << file.after_padding;
    EXPECT_EQ(port_model::read(padding + file.after_padding), file.port) << file.after_padding;
  }
}

TEST(ReadPort, ADirectoryWithSpacesAndLettersOutsideAnyAnsiCodePage) {
  const TempDir dir("lumenfold Ελληνικά 漢字 ordner");
  write_file(dir.path() / "launcher.port", "4321\n");
  EXPECT_EQ(read_port(dir.path().native()), 4321);
}

TEST(PortOpen, ConnectsToAListenerAndSendsNothing) {
  Listener listener;
  EXPECT_TRUE(port_open(listener.port()));
  // The probe's connection was closed without a byte.
  EXPECT_EQ(listener.accept_and_read(), "");
}

TEST(PortOpen, APortWithoutListenerIsClosed) {
  EXPECT_FALSE(port_open(testing_support::closed_port()));
}

// wait_port's pause is the seam: each test's pause counts attempts and changes the port file between them.
struct WaitScript {
  static inline int pauses = 0;
  static inline std::function<void(int)> on_pause;
  static bool pause() {
    ++pauses;
    if (on_pause) on_pause(pauses);
    return true;
  }
  WaitScript(std::function<void(int)> action) {
    pauses = 0;
    on_pause = std::move(action);
  }
  ~WaitScript() { on_pause = nullptr; }
};

TEST(WaitPort, AReadyHostIsFoundWithoutAnyPause) {
  const TempDir dir;
  Listener listener;
  write_file(dir.path() / "launcher.port", std::to_string(listener.port()) + "\n");
  WaitScript script(nullptr);
  EXPECT_EQ(wait_port(dir.path().native(), local, {}, WaitScript::pause), listener.port());
  EXPECT_EQ(WaitScript::pauses, 0);
}

TEST(WaitPort, FollowsAPortFileWrittenLate) {
  const TempDir dir;
  Listener listener;
  WaitScript script([&](int pauses) {
    if (pauses == 3) write_file(dir.path() / "launcher.port", std::to_string(listener.port()));
  });
  EXPECT_EQ(wait_port(dir.path().native(), local, {}, WaitScript::pause), listener.port());
  EXPECT_EQ(WaitScript::pauses, 3);
}

TEST(WaitPort, FollowsAPortFileRewrittenWithAnotherPort) {
  const TempDir dir;
  Listener listener;
  write_file(dir.path() / "launcher.port", std::to_string(testing_support::closed_port()));
  WaitScript script([&](int pauses) {
    if (pauses == 2) write_file(dir.path() / "launcher.port", std::to_string(listener.port()));
  });
  EXPECT_EQ(wait_port(dir.path().native(), local, {}, WaitScript::pause), listener.port());
  EXPECT_EQ(WaitScript::pauses, 2);
}

TEST(WaitPort, GivesUpAfterEightyAttemptsWithAPauseAfterTheLast) {
  const TempDir dir;
  int reads_seen = 0;
  // A fresh number each time shows that every attempt reads the file again.
  WaitScript script([&](int pauses) {
    write_file(dir.path() / "launcher.port", std::to_string(-pauses));
    reads_seen = pauses;
  });
  EXPECT_EQ(wait_port(dir.path().native(), local, {}, WaitScript::pause), 0);
  EXPECT_EQ(WaitScript::pauses, 80);
  EXPECT_EQ(reads_seen, 80);
}

TEST(WaitPort, APauseThatSaysStopEndsTheWaitAtOnce) {
  const TempDir dir;
  int pauses = 0;
  EXPECT_EQ(wait_port(dir.path().native(), local, {}, [&] { return ++pauses < 3; }), 0);
  EXPECT_EQ(pauses, 3);
}

TEST(WaitPort, APortAboveTheTcpRangeIsNeverProbed) {
  const TempDir dir;
  Listener listener;
  // Its low 16 bits name the listener: a probe of it would succeed and the page would name another port.
  write_file(dir.path() / "launcher.port", std::to_string(listener.port() + 65536));
  WaitScript script(nullptr);
  EXPECT_EQ(wait_port(dir.path().native(), local, {}, WaitScript::pause), 0);
  EXPECT_EQ(WaitScript::pauses, 80);
}

TEST(WaitPort, TheRealPauseIsTaken) {
  const TempDir dir;
  Listener listener;
  // A host that writes its port while the launcher already waits; the default pause lets it happen. The
  // writer's delay is what is tested, not a wait for something: longer than all the attempts of a wait that
  // does not pause, well within those of one that does; the pause shows nothing outside it to wait for.
  std::thread writer([&] {
    testing_support::sleep_ms(250);
    write_file(dir.path() / "launcher.port", std::to_string(listener.port()));
  });
  EXPECT_EQ(wait_port(dir.path().native(), local), listener.port());
  writer.join();
}

TEST(CandidatePort, OnlyTcpPortsCount) {
  EXPECT_FALSE(lumenfold::is_candidate_port(INT_MIN));
  EXPECT_FALSE(lumenfold::is_candidate_port(0));
  EXPECT_TRUE(lumenfold::is_candidate_port(1));
  EXPECT_TRUE(lumenfold::is_candidate_port(65535));
  EXPECT_FALSE(lumenfold::is_candidate_port(65536));
  EXPECT_FALSE(lumenfold::is_candidate_port(INT_MAX));
}

}  // namespace
