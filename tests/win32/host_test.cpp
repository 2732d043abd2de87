// start_host and a host's stop with real Windows processes (a stand-in interpreter of ours).
#include <gtest/gtest.h>
#include <windows.h>

#include "os.h"
#include "paths.h"
#include "support.h"
#include "win32/os_win32.h"

namespace {

using namespace testing_support;

fs::path fake_host() {
  return fs::path(lumenfold::exe_dir()) / "fake_host.exe";
}

std::string utf8(const fs::path& path) {
  return path.u8string();
}

HANDLE open_process_in(const fs::path& file) {
  if (!eventually([&] { return fs::exists(file) && !read_file(file).empty(); })) return nullptr;
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                     static_cast<DWORD>(std::stoul(read_file(file))));
}

// Lays out dir with our stand-in as python\pythonw.exe on a script that says what it does, and starts it.
lumenfold::HostStart start_stand_in(const fs::path& dir, const std::string& script) {
  fs::create_directories(dir / "python");
  fs::copy_file(fake_host(), dir / "python" / "pythonw.exe");
  write_file(dir / "scripts" / "launcher_host.py", script + "\n");
  return lumenfold::start_host(dir.native());
}

TEST(StartHost, StartsTheInterpreterWithTheExactCommandLineInTheInstallDirectory) {
  const TempDir temp("lumenfold host Ελληνικά with spaces");
  const fs::path dir = temp.path();
  const lumenfold::HostStart start = start_stand_in(dir, "wait");
  ASSERT_TRUE(start.host) << "failure " << start.failure << ", Windows error " << GetLastError();
  ASSERT_TRUE(eventually([&] { return lines_of(read_file(dir / "host-command.txt")).size() == 4; }));
  const std::vector<std::string> record = lines_of(read_file(dir / "host-command.txt"));
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0], "\"" + utf8(dir) + "\\python\\pythonw.exe\" \"" + utf8(dir) +
                           "\\scripts\\launcher_host.py\" --no-browser");
  EXPECT_EQ(record[1], utf8(dir));
  // The host is a member of its job as it starts: nothing it does runs outside it.
  EXPECT_EQ(record[3], "in a job");

  EXPECT_EQ(start.host->exit_code(), lumenfold::kHostRunning);
  // The stop releases the launcher's handle; this one is the test's own.
  const HANDLE watched = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     static_cast<DWORD>(std::stoul(record[2])));
  ASSERT_NE(watched, nullptr);
  start.host->stop(7);
  // Gone by the time the stop returns.
  ASSERT_EQ(WaitForSingleObject(watched, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(watched, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(watched);
}

// The host's workers are in its job: they end with it.
TEST(StopHost, EndsTheHostWithTheWorkersItStarted) {
  const TempDir temp;
  const fs::path dir = temp.path();
  const lumenfold::HostStart start = start_stand_in(dir, "worker");
  ASSERT_TRUE(start.host) << "failure " << start.failure << ", Windows error " << GetLastError();
  const HANDLE worker = open_process_in(dir / "worker.txt");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  start.host->stop(0);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  CloseHandle(worker);
}

TEST(HostExitCode, TellsTheWholeCodeOfAHostThatEnded) {
  const TempDir temp;
  const fs::path dir = temp.path();
  const lumenfold::HostStart start = start_stand_in(dir, "exit");
  ASSERT_TRUE(start.host) << "failure " << start.failure << ", Windows error " << GetLastError();
  EXPECT_TRUE(eventually([&] { return start.host->exit_code() != lumenfold::kHostRunning; }));
  EXPECT_EQ(start.host->exit_code(), 3);
  start.host->stop(0);
}

TEST(StartHost, TheFallbackInterpreterIsUsedWhenTheFirstIsMissing) {
  const TempDir temp;
  const fs::path dir = temp.path();
  fs::create_directories(dir / "python");
  fs::copy_file(fake_host(), dir / "python" / "python.exe");
  write_file(dir / "launcher" / "launcher_host.py", "wait\n");

  const lumenfold::HostStart start = lumenfold::start_host(dir.native());
  ASSERT_TRUE(start.host) << "failure " << start.failure << ", Windows error " << GetLastError();
  // Wine may show the record's name a moment before its content, while the host moves it into place.
  ASSERT_TRUE(eventually([&] { return !lines_of(read_file(dir / "host-command.txt")).empty(); }));
  EXPECT_EQ(lines_of(read_file(dir / "host-command.txt")).at(0),
            "\"" + utf8(dir) + "\\python\\python.exe\" \"" + utf8(dir) +
                "\\launcher\\launcher_host.py\" --no-browser");
  start.host->stop(0);
}

TEST(StartHost, NoProcessWithoutAnInterpreterOrWithADirectoryInItsPlace) {
  const TempDir temp;
  write_file(temp.path() / "scripts" / "launcher_host.py", "wait\n");
  lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
  EXPECT_FALSE(start.host);
  EXPECT_EQ(start.failure, lumenfold::HostStart::kNoInterpreter);
  // A directory named pythonw.exe counts as present, so the working fallback is never tried.
  fs::create_directories(temp.path() / "python" / "pythonw.exe");
  fs::copy_file(fake_host(), temp.path() / "python" / "python.exe");
  start = lumenfold::start_host(temp.path().native());
  EXPECT_FALSE(start.host);
  EXPECT_EQ(start.failure, lumenfold::HostStart::kNoInterpreter);
  EXPECT_FALSE(fs::exists(temp.path() / "host-command.txt"));
}

}  // namespace
