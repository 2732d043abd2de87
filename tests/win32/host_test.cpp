// start_host and stop_host with real Windows processes (a stand-in interpreter of ours).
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

// Lays out dir with our stand-in as python\pythonw.exe on a script that says what it does, and starts it.
HANDLE start_stand_in(const fs::path& dir, const std::string& script) {
  fs::create_directories(dir / "python");
  fs::copy_file(fake_host(), dir / "python" / "pythonw.exe");
  write_file(dir / "scripts" / "launcher_host.py", script + "\n");
  return lumenfold::start_host(dir.native());
}

TEST(StartHost, StartsTheInterpreterWithTheExactCommandLineInTheInstallDirectory) {
  const TempDir temp("lumenfold host Ελληνικά with spaces");
  const fs::path dir = temp.path();
  const HANDLE host = start_stand_in(dir, "wait");
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(eventually([&] { return lines_of(read_file(dir / "host-command.txt")).size() == 3; }));
  const std::vector<std::string> record = lines_of(read_file(dir / "host-command.txt"));
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0], "\"" + utf8(dir) + "\\python\\pythonw.exe\" \"" + utf8(dir) +
                           "\\scripts\\launcher_host.py\" --no-browser");
  EXPECT_EQ(record[1], utf8(dir));
  EXPECT_EQ(std::to_string(GetProcessId(host)), record[2]);

  EXPECT_EQ(lumenfold::host_exit_code(host), lumenfold::kHostRunning);
  // The stop releases the launcher's handle; this one is the test's own.
  HANDLE watched = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), host, GetCurrentProcess(), &watched, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  lumenfold::stop_host(host, 7);
  // Gone by the time the stop returns.
  ASSERT_EQ(WaitForSingleObject(watched, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(watched, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(watched);
}

HANDLE open_process_in(const fs::path& file) {
  if (!eventually([&] { return fs::exists(file) && !read_file(file).empty(); })) return nullptr;
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                     static_cast<DWORD>(std::stoul(read_file(file))));
}

// The host's workers are in its job: they end with it.
TEST(StopHost, EndsTheHostWithTheWorkersItStarted) {
  const TempDir temp;
  const fs::path dir = temp.path();
  const HANDLE host = start_stand_in(dir, "worker");
  ASSERT_NE(host, nullptr);
  const HANDLE worker = open_process_in(dir / "worker.txt");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  lumenfold::stop_host(host, 0);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  CloseHandle(worker);
}

TEST(HostExitCode, TellsTheWholeCodeOfAHostThatEnded) {
  const TempDir temp;
  const fs::path dir = temp.path();
  const HANDLE host = start_stand_in(dir, "exit");
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(eventually([&] { return lumenfold::host_exit_code(host) != lumenfold::kHostRunning; }));
  EXPECT_EQ(lumenfold::host_exit_code(host), 3);
  lumenfold::stop_host(host, 0);
}

TEST(StartHost, TheFallbackInterpreterIsUsedWhenTheFirstIsMissing) {
  const TempDir temp;
  const fs::path dir = temp.path();
  fs::create_directories(dir / "python");
  fs::copy_file(fake_host(), dir / "python" / "python.exe");
  write_file(dir / "launcher" / "launcher_host.py", "wait\n");

  const HANDLE host = lumenfold::start_host(dir.native());
  ASSERT_NE(host, nullptr);
  // Wine may show the record's name a moment before its content, while the host moves it into place.
  ASSERT_TRUE(eventually([&] { return !lines_of(read_file(dir / "host-command.txt")).empty(); }));
  EXPECT_EQ(lines_of(read_file(dir / "host-command.txt")).at(0),
            "\"" + utf8(dir) + "\\python\\python.exe\" \"" + utf8(dir) +
                "\\launcher\\launcher_host.py\" --no-browser");
  lumenfold::stop_host(host, 0);
}

TEST(StartHost, NoProcessWithoutAnInterpreterOrWithADirectoryInItsPlace) {
  const TempDir temp;
  write_file(temp.path() / "scripts" / "launcher_host.py", "wait\n");
  EXPECT_EQ(lumenfold::start_host(temp.path().native()), nullptr);
  // A directory named pythonw.exe counts as present, so the working fallback is never tried.
  fs::create_directories(temp.path() / "python" / "pythonw.exe");
  fs::copy_file(fake_host(), temp.path() / "python" / "python.exe");
  EXPECT_EQ(lumenfold::start_host(temp.path().native()), nullptr);
  EXPECT_FALSE(fs::exists(temp.path() / "host-command.txt"));
}

}  // namespace
