// Lumenfold.exe in its place on a Windows machine, under Wine with the stand-in runtime: the loader comes
// only from beside the executable, and the documented runtime overrides are honoured when no loader ships.
#include <algorithm>
#include <sstream>

#include "launch.h"
#include "windows_fixture.h"

namespace {

using namespace e2e;
using lumenfold::kWindowsMessages;

using WindowsMachine = WindowsLauncher;

struct PlantedLoaderCase {
  const char* name;
  bool in_working_folder;  // the run's working folder, as a shortcut's "Start in" sets it
  bool on_path;            // a folder on PATH
  bool beside_exe;
};
void PrintTo(const PlantedLoaderCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowsMachinePlantedLoader : public WindowsLauncher,
                                    public ::testing::WithParamInterface<PlantedLoaderCase> {};

TEST_P(WindowsMachinePlantedLoader, OnlyTheOneBesideTheExecutableRuns) {
  install_fake_host("ready");
  const fs::path planted = temp_.path() / "Downloads";
  fs::create_directories(planted);
  fs::copy_file(windows_build() / "tests/fake_loader.dll", planted / "WebView2Loader.dll");
  if (GetParam().beside_exe)
    fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe");
  std::map<std::string, std::string> environment = this->environment();
  if (GetParam().on_path) environment["WINEPATH"] = wine_path(planted);
  const fs::path working = GetParam().in_working_folder ? planted : temp_.path();
  const Started run = start("/bin/sh", environment, temp_.path() / "output.txt",
                            {"-c", "cd \"$1\" && exec /usr/bin/wine \"$2\"", "sh", working.string(),
                             (dir_ / "Lumenfold.exe").string()});
  const fs::path host_exit = watch_host();
  // Whichever the launcher shows first, its window or its message, the planted loader has had its chance.
  ASSERT_TRUE(eventually([&] { return !x11_.windows_titled(lumenfold::kProductName).empty(); }, 30000));
  ASSERT_FALSE(fs::exists(planted / "webview2-log.txt")) << "the planted loader ran";
  if (GetParam().beside_exe) {
    expect_full_size_window();
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "entry WebView2Loader.dll"); }));
    close_and_expect_exit(run, 0);
  } else {
    EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1) << read_text(run.output);
  }
  EXPECT_EQ(host_exit_code(host_exit), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Places, WindowsMachinePlantedLoader,
    ::testing::Values(PlantedLoaderCase{"InTheWorkingFolder", true, false, false},
                      PlantedLoaderCase{"OnPath", false, true, false},
                      PlantedLoaderCase{"BesideTheExecutableWhileOthersArePlanted", true, true, true}),
    [](const ::testing::TestParamInfo<PlantedLoaderCase>& info) { return info.param.name; });

// The documented ways to point an application at a runtime, with no loader beside the executable: the
// environment variable, and the BrowserExecutableFolder policy per machine (by the exe's name) or per user
// (for every app). The runtime in that folder is called as a runtime of its own folder.
struct OverrideCase {
  const char* name;
  const char* variable;  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER is set
  const char* policy_root;
  const char* policy_name;
};
void PrintTo(const OverrideCase& value, std::ostream* out) {
  *out << value.name;
}

const char kPolicyKey[] = "\\SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";

class WindowsMachineRuntimeOverride : public WindowsLauncher,
                                      public ::testing::WithParamInterface<OverrideCase> {
 protected:
  void TearDown() override {
    if (GetParam().policy_root) reg({"delete", std::string(GetParam().policy_root) + kPolicyKey, "/f"});
    WindowsLauncher::TearDown();
  }
};

TEST_P(WindowsMachineRuntimeOverride, TheRuntimeInTheNamedFolderShowsThePage) {
  install_fake_host("ready");
  const fs::path fixed = temp_.path() / "Fixed Runtime 131.0.2903.40";
  fs::create_directories(fixed / "EBWebView/x64");
  fs::copy_file(windows_build() / "tests/fake_engine.dll",
                fixed / "EBWebView/x64/EmbeddedBrowserWebView.dll");
  std::map<std::string, std::string> environment = this->environment();
  if (GetParam().variable) environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = wine_path(fixed);
  if (GetParam().policy_root) {
    ASSERT_EQ(reg({"add", std::string(GetParam().policy_root) + kPolicyKey, "/v", GetParam().policy_name,
                   "/t", "REG_SZ", "/d", wine_path(fixed), "/f"}),
              0);
  }
  fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe");
  const Started run =
      start("/usr/bin/wine", environment, temp_.path() / "output.txt", {(dir_ / "Lumenfold.exe").string()});
  const fs::path host_exit = watch_host();
  expect_full_size_window();
  const fs::path engine_folder = fixed / "EBWebView/x64";
  EXPECT_TRUE(eventually([&] {
    return has_line(runtime_log(engine_folder), "entry EmbeddedBrowserWebView.dll check 1 type 1");
  })) << read_text(engine_folder / "webview2-log.txt");
  close_and_expect_exit(run, 0);
  EXPECT_EQ(host_exit_code(host_exit), "0");
}

INSTANTIATE_TEST_SUITE_P(Overrides, WindowsMachineRuntimeOverride,
                         ::testing::Values(OverrideCase{"EnvironmentVariable", "yes", nullptr, nullptr},
                                           OverrideCase{"MachinePolicyForTheExe", nullptr, "HKLM",
                                                        "Lumenfold.exe"},
                                           OverrideCase{"UserPolicyForEveryApp", nullptr, "HKCU", "*"}),
                         [](const ::testing::TestParamInfo<OverrideCase>& info) { return info.param.name; });

// Sign-out with the app open: the runtime ends its processes as the session ends, which is no crash; when
// Windows says the session ends, the browser closes, the host the launcher started is stopped and the
// launcher ends with code 0, all before it returns from the message (Windows may end it right after).
TEST_F(WindowsMachine, SignOutClosesTheBrowserAndStopsTheHostBeforeTheLauncherAnswers) {
  const Started run = launch_with_runtime();
  EXPECT_EQ(lines_of(wintool({"query-end-session"}).output), std::vector<std::string>{"query 1"});
  runtime_command("process-failed 0");
  runtime_turn();
  EXPECT_EQ(count_lines_starting(runtime_log(dir_), "attempt ") / 2, 1u) << "the browser was created again";
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u) << "a message came up";

  EXPECT_EQ(lines_of(wintool({"end-session", "1"}).output), std::vector<std::string>{"answered 0 ended 1"});
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_TRUE(has_line(log, "close 1"));
  EXPECT_TRUE(has_line(log, "browser window 1 destroyed after close"));
}

// A sign-out called off (another program refused it) leaves the app as it was: a browser that went with the
// session comes back, and a later crash still gets its one return.
TEST_F(WindowsMachine, ASignOutCalledOffKeepsTheWindowAndBringsTheBrowserBack) {
  const Started run = launch_with_runtime();
  EXPECT_EQ(lines_of(wintool({"query-end-session"}).output), std::vector<std::string>{"query 1"});
  runtime_command("process-failed 0");
  EXPECT_EQ(lines_of(wintool({"end-session", "0"}).output), std::vector<std::string>{"answered 1 ended 0"});
  EXPECT_TRUE(eventually([&] { return count(navigated_) == 2; })) << "the browser did not come back";
  runtime_command("process-failed 0");
  EXPECT_TRUE(eventually([&] { return count(navigated_) == 3; })) << "a crash after it was not brought back";
  close_and_expect_exit(run, 0);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

// Wine's relay trace of the start: the DLL search is restricted before anything else, and the process has its
// own AppUserModelID before the first thing it shows. (Wine's shell32 hands the call on to shcore.)
TEST_F(WindowsMachine, TheDllSearchAndTheAppIdAreSetFirst) {
  const std::string traced =
      "kernel32.SetDefaultDllDirectories;shcore.SetCurrentProcessExplicitAppUserModelID;"
      "shell32.SetCurrentProcessExplicitAppUserModelID;user32.SetProcessDpiAwarenessContext;user32."
      "MessageBoxW";
  const std::vector<std::string> trace = relay_trace_of_a_failed_start(traced);

  // "0024:Call KERNEL32.SetDefaultDllDirectories(00000800) ret=...": the call and its arguments.
  std::vector<std::string> calls;
  for (const std::string& line : trace)
    if (const std::optional<RelayCall> call = relay_call(line))
      calls.push_back(call->function + "(" + call->arguments + ")");
  ASSERT_GE(calls.size(), 3u) << testing::PrintToString(trace);
  // LOAD_LIBRARY_SEARCH_SYSTEM32
  EXPECT_EQ(calls[0], "SetDefaultDllDirectories(00000800)");
  const auto app_id = std::find_if(calls.begin(), calls.end(), [](const std::string& each) {
    return each.rfind("SetCurrentProcessExplicitAppUserModelID(", 0) == 0;
  });
  const auto message = std::find_if(
      calls.begin(), calls.end(), [](const std::string& each) { return each.rfind("MessageBoxW(", 0) == 0; });
  ASSERT_NE(app_id, calls.end());
  EXPECT_LT(app_id - calls.begin(), message - calls.begin());
  // Its argument, as Wine shows it after the pointer: L"Lumenfold.", then 16 hexadecimal digits in capitals.
  const std::string id_start = "L\"Lumenfold.", id_end = "\")";
  const size_t id_at = app_id->size() - std::min(app_id->size(), id_start.size() + 16 + id_end.size());
  EXPECT_TRUE(app_id->compare(id_at, id_start.size(), id_start) == 0 &&
              app_id->compare(app_id->size() - id_end.size(), id_end.size(), id_end) == 0 &&
              std::all_of(app_id->begin() + id_at + id_start.size(), app_id->end() - id_end.size(),
                          [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
                          }))
      << *app_id;
}

// window.open's size and position are honoured, within the work area of the monitor (2800 x 1800 here).
TEST_F(WindowsMachine, WindowOpenGetsTheSizeAndPlaceItAsksForInsideTheWorkArea) {
  const Started run = launch_with_runtime();
  const std::string main_frame = "frame " + launcher_window_facts()["frame"];
  const std::string work = launcher_window_facts()["work"];
  const std::string page =
      lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str())) + "second";
  // The other window of ours, once there is one.
  const auto opened_window = [&] {
    std::string found;
    eventually([&] {
      found.clear();
      for (const std::string& line : lines_of(wintool({"windows"}).output))
        if (line.rfind(main_frame + " ", 0) != 0) found = line;
      return !found.empty();
    });
    return found;
  };

  runtime_command("new-window " + page + " 60 50 400 300");
  std::string opened = opened_window();
  EXPECT_EQ(opened.rfind("frame 60 50 ", 0), 0u) << opened;
  EXPECT_NE(opened.find(" client 400 300"), std::string::npos) << opened;
  runtime_command("close-request 2");
  EXPECT_TRUE(eventually([&] { return lines_of(wintool({"windows"}).output).size() == 1; }));

  runtime_command("new-window " + page + " - - 5000 4000");
  opened = opened_window();
  EXPECT_EQ(opened.rfind("frame " + work + " ", 0), 0u) << opened << " in " << work;
  runtime_command("close-request 3");
  EXPECT_TRUE(eventually([&] { return lines_of(wintool({"windows"}).output).size() == 1; }));

  // A position at the screen's left edge is a position all the same.
  runtime_command("new-window " + page + " 0 50 400 300");
  opened = opened_window();
  EXPECT_EQ(opened.rfind("frame 0 50 ", 0), 0u) << opened;
  runtime_command("close-request 4");
  EXPECT_TRUE(eventually([&] { return lines_of(wintool({"windows"}).output).size() == 1; }));
  close_and_expect_exit(run, 0);
}

// A screen smaller than the window: a Wine virtual desktop of a 1366 x 768 laptop, which Lumenfold.exe and
// wintool join (a desktop named for these programs only).
struct SmallScreenCase {
  const char* name;
  int dpi;
  bool width_fits;  // 1280 device-independent pixels and the frame fit the work area's width
};
void PrintTo(const SmallScreenCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowsMachineSmallScreen : public WindowsLauncher,
                                  public ::testing::WithParamInterface<SmallScreenCase> {
 protected:
  void SetUp() override {
    WindowsLauncher::SetUp();
    for (const char* program : {"Lumenfold.exe", "wintool.exe"}) {
      ASSERT_EQ(reg({"add", std::string("HKCU\\Software\\Wine\\AppDefaults\\") + program + "\\Explorer", "/v",
                     "Desktop", "/t", "REG_SZ", "/d", "Laptop", "/f"}),
                0);
    }
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Laptop", "/t", "REG_SZ", "/d",
                   "1366x768", "/f"}),
              0);
    if (GetParam().dpi != 96) {
      ASSERT_EQ(reg({"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                     std::to_string(GetParam().dpi), "/f"}),
                0);
    }
  }
  void TearDown() override {
    for (const char* program : {"Lumenfold.exe", "wintool.exe"})
      reg({"delete", std::string("HKCU\\Software\\Wine\\AppDefaults\\") + program, "/f"});
    reg({"delete", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Laptop", "/f"});
    reg({"delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"});
    WindowsLauncher::TearDown();
  }
};

std::vector<long> numbers(const std::string& text) {
  std::vector<long> found;
  std::istringstream words(text);
  for (long number = 0; words >> number;) found.push_back(number);
  return found;
}

TEST_P(WindowsMachineSmallScreen, TheWindowTakesTheLargestSizeThatFitsInsideTheWorkArea) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  std::map<std::string, std::string> facts = launcher_window_facts();
  const std::vector<long> frame = numbers(facts["frame"]), work = numbers(facts["work"]),
                          client = numbers(facts["client"]);
  ASSERT_EQ(frame.size(), 4u) << facts["frame"];
  ASSERT_EQ(work.size(), 4u) << facts["work"];
  ASSERT_EQ(client.size(), 2u) << facts["client"];
  EXPECT_LE(work[2] - work[0], 1366);
  // Every edge lies inside the work area, and the window is as high as it; as wide where 1280 does not fit.
  EXPECT_GE(frame[0], work[0]);
  EXPECT_GE(frame[1], work[1]);
  EXPECT_LE(frame[2], work[2]);
  EXPECT_LE(frame[3], work[3]);
  EXPECT_EQ(frame[3] - frame[1], work[3] - work[1]);
  if (GetParam().width_fits) {
    EXPECT_EQ(client[0], 1280 * GetParam().dpi / 96);
  } else {
    EXPECT_EQ(frame[2] - frame[0], work[2] - work[0]);
  }
  // The browser is made visible once its window is on screen.
  EXPECT_TRUE(eventually([&] {
    return (facts = window_facts())["browser"] == "0 0 " + facts["client"] + " visible 1";
  })) << facts["browser"];

  ASSERT_EQ(wintool({"close"}).code, 0);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
  EXPECT_EQ(host_exit_code(host_exit), "0");
}

INSTANTIATE_TEST_SUITE_P(Laptop, WindowsMachineSmallScreen,
                         ::testing::Values(SmallScreenCase{"At100Percent", 96, true},
                                           SmallScreenCase{"At125Percent", 120, false}),
                         [](const ::testing::TestParamInfo<SmallScreenCase>& info) {
                           return info.param.name;
                         });

}  // namespace
