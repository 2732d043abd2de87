// The framework examples of examples/, behind the real Linux launcher, used as a person would: the page comes
// with its live part, the user signs in, uploads a file through the file chooser, writes notes and downloads
// them; closing the window stops the host, which saves the notes; the next run keeps its port and the
// sign-in. What the host did is read from its own log in the user's state folder.
#include <X11/keysym.h>

#include "linux_fixture.h"

namespace {

using namespace e2e;
using testing_support::lines_of;

struct Example {
  const char* name;      // the folder in examples/
  const char* app_name;  // its APP_NAME: the folder of its log and state
};
void PrintTo(const Example& value, std::ostream* out) {
  *out << value.name;
}

// Places of the page's controls (examples/*/app.py): left, top of a 280 x 56 box; the notes are 400 x 136.
constexpr int kSignIn[] = {40, 100}, kUpload[] = {40, 180}, kExport[] = {40, 260}, kNotes[] = {360, 100},
              kSave[] = {360, 260};

class LinuxExamples : public LinuxLauncher, public ::testing::WithParamInterface<Example> {
 protected:
  void SetUp() override {
    LinuxLauncher::SetUp();
    install_example(dir_, GetParam().name);
    const fs::path home = temp_.path() / "home";
    write_file(home / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    state_ = home / ".local/state" / GetParam().app_name;
  }

  std::string log() const { return read_text(state_ / "host.log"); }
  size_t logged(const std::string& text) const {
    size_t found = 0;
    for (const std::string& line : lines_of(log())) found += line.find(text) != std::string::npos;
    return found;
  }

  void click(const WindowInfo& window, int left, int top, int width = 280, int height = 56) {
    xdotool({"mousemove", "--window", std::to_string(window.id), std::to_string(left + width / 2),
             std::to_string(top + height / 2), "click", "1"});
  }

  fs::path state_;
};

TEST_P(LinuxExamples, SignInUploadNotesDownloadAndTheNextRun) {
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  // Each page connects its live clock from its script, after its controls: a page that has done so takes
  // clicks and keys.
  const auto page_loaded = [&](size_t pages) {
    return eventually([&] { return logged("live clock connected") == pages; }, 20000);
  };
  ASSERT_TRUE(page_loaded(1)) << log();
  EXPECT_EQ(logged("page for a visitor"), 1u) << log();
  const int port = port_in(dir_);

  click(window, kSignIn[0], kSignIn[1]);
  ASSERT_TRUE(page_loaded(2)) << log();
  EXPECT_EQ(logged("page for Ada"), 1u) << log();

  // The file chooser takes a typed path, as a person types one.
  const fs::path upload = temp_.path() / "home/quarterly figures.csv";
  write_file(upload, "a,b\n1,2\n");
  click(window, kUpload[0], kUpload[1]);
  const WindowInfo chooser = x11_.wait_for_window("Select File", 10000);
  ASSERT_NE(chooser.id, 0u) << "no file chooser";
  // Keys that come before the chooser has taken the focus are lost, as a person's would be: they type it
  // again.
  EXPECT_TRUE(eventually(
      [&] {
        xdotool({"windowfocus", "--sync", std::to_string(chooser.id)});
        xdotool({"key", "--clearmodifiers", "ctrl+l", "ctrl+a"});
        xdotool({"type", "--delay", "10", upload.string()});
        xdotool({"key", "Return"});
        return x11_.wait_until_gone(chooser.id, 1000);
      },
      20000))
      << "the file chooser stayed";
  ASSERT_TRUE(page_loaded(3)) << log();
  EXPECT_EQ(logged("uploaded quarterly figures.csv"), 1u) << log();
  EXPECT_EQ(read_text(state_ / "uploads/quarterly figures.csv"), "a,b\n1,2\n");

  click(window, kNotes[0], kNotes[1], 400, 136);
  xdotool({"key", "--clearmodifiers", "ctrl+a"});
  xdotool({"type", "--delay", "20", "remember the milk"});
  click(window, kSave[0], kSave[1]);
  ASSERT_TRUE(page_loaded(4)) << log();
  click(window, kExport[0], kExport[1]);
  EXPECT_TRUE(eventually([&] {
    return read_text(temp_.path() / "home/Downloads/notes.txt") == "remember the milk";
  })) << log();

  // The window's close stops the host, which saves the notes on its way out and withdraws its port.
  EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
  EXPECT_EQ(logged("notes saved"), 1u) << log();
  EXPECT_EQ(read_text(state_ / "notes.txt"), "remember the milk");
  EXPECT_FALSE(fs::exists(dir_ / "launcher.port"));

  // Started again at once: the same port (the previous one is taken again, while the last run's connections
  // wait out TIME_WAIT), the user still signed in, the notes still there.
  const Started again = launch();
  const WindowInfo second = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(second.id, 0u) << read_text(again.output);
  EXPECT_TRUE(page_loaded(5)) << log();
  EXPECT_EQ(logged("page for Ada"), 4u) << log();
  EXPECT_EQ(logged("page for a visitor"), 1u) << log();
  EXPECT_EQ(port_in(dir_), port);
  EXPECT_EQ(close_window(again, second), 0) << read_text(again.output);
}

INSTANTIATE_TEST_SUITE_P(Frameworks, LinuxExamples,
                         ::testing::Values(Example{"fastapi", "Lumenfold FastAPI example"},
                                           Example{"django", "Lumenfold Django example"}),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
