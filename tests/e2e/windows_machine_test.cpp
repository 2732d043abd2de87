// Lumenfold.exe in its place on a Windows machine, under Wine with the stand-in runtime: the loader comes
// only from beside the executable, and the documented runtime overrides are honoured when no loader ships.
#include "launch.h"
#include "windows_fixture.h"

namespace {

using namespace e2e;
using lumenfold::kWindowsMessages;

struct PlantedLoaderCase {
  const char* name;
  bool in_working_folder;  // the run's working folder, as a shortcut's "Start in" sets it
  bool on_path;            // a folder on PATH
  bool beside_exe;
};
void PrintTo(const PlantedLoaderCase& value, std::ostream* out) {
  *out << value.name;
}

class PlantedLoader : public WindowsLauncher, public ::testing::WithParamInterface<PlantedLoaderCase> {};

TEST_P(PlantedLoader, OnlyTheOneBesideTheExecutableRuns) {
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
    EXPECT_EQ(launcher_window_facts()["client"], "1280 800");
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "entry WebView2Loader.dll"); }));
    close_and_expect_exit(run, 0);
  } else {
    EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1) << read_text(run.output);
  }
  EXPECT_EQ(host_exit_code(host_exit), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedLoader,
    ::testing::Values(PlantedLoaderCase{"InTheWorkingFolder", true, false, false},
                      PlantedLoaderCase{"OnPath", false, true, false},
                      PlantedLoaderCase{"BesideTheExecutableWhileOthersArePlanted", true, true, true}),
    [](const ::testing::TestParamInfo<PlantedLoaderCase>& info) { return info.param.name; });

}  // namespace
