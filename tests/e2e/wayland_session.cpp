/*
 * Runs a private sway compositor for the tests and drives it through small command-line programs:
 * swaymsg and a Python script for windows, wtype for keys, grim for pixels. The constructor works
 * in stages, and a failed stage leaves socket_ empty and the reason in why_not_, so running()
 * tells whether the rest can be used. Two sockets are shared by the methods: ipc_ carries sway's
 * own commands, socket_ is the Wayland display for clients. Waiting is done by polling fresh
 * window lists, and the destructor ends both processes before it deletes their folder.
 */
#include "wayland_session.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "colours.h"
#include "processes.h"
#include "support.h"
#include "support_posix.h"

namespace e2e {

namespace {

// The account the compositor runs as when the tests run as root.
constexpr uid_t kNobody = 65534;

// Every window floats where the compositor puts it, at the size it asked for, as on a stacking desktop; a
// window asked to come forward (by a later launch) gets the keyboard.
const char kConfig[] = R"(output HEADLESS-1 resolution 1600x1000
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
focus_on_window_activation focus
)";

// Lists the windows of sway's tree, a line each: id, pid, x, y, width, height, focused (0 or 1), title.
const char kListWindows[] = R"py(
import json, subprocess, sys
tree = json.loads(subprocess.run(["swaymsg", "-s", sys.argv[1], "-t", "get_tree"], capture_output=True).stdout)
def walk(node):
    if node.get("pid") and node.get("name") is not None:
        r = node["rect"]
        print(node["id"], node["pid"], r["x"], r["y"], r["width"], r["height"], int(node.get("focused", False)),
              node["name"].replace("\n", " "))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(tree)
)py";

// A pid of -1 is the value held before anything was started, and it counts as not running.
bool running_process(pid_t pid) {
  return pid > 0 && testing_support::running(pid);
}

// Asks condition until it holds or timeout_ms have passed on the clock: each look at the compositor runs a
// program or two, which on a loaded machine takes longer than the pause between looks.
template <typename Condition>
bool within(int timeout_ms, Condition condition) {
  // The condition is asked before the clock is looked at, so it is tried at least once even with a
  // timeout of 0, and a success on a slow last look still counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    testing_support::sleep_ms(50);
  }
  return true;
}

// Whether sway's list of seats (as JSON) gives the first seat a keyboard.
bool seat_has_keyboard(const std::string& seats) {
  // A plain text search, not a JSON parse: strtol skips the space after the colon and stops at the
  // comma. Capabilities 3 give 3 & 2 = 2, a keyboard; 1 gives 0, none.
  const std::string key = "\"capabilities\":";
  const std::size_t at = seats.find(key);
  if (at == std::string::npos) return false;
  constexpr long kKeyboard = 2;  // WL_SEAT_CAPABILITY_KEYBOARD
  return (std::strtol(seats.c_str() + at + key.size(), nullptr, 10) & kKeyboard) != 0;
}

// The guard matters because kill with -1 signals every process the caller may signal, and with 0
// its whole process group. A process that has not ended 5 seconds after SIGTERM is killed by
// wait_exit.
void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_exit(pid, 5000) == -1) testing_support::reap(pid);
}

}  // namespace

Sway::Sway() {
  // A writable array, because mkdtemp puts the chosen name over the six X's in place.
  char folder[] = "/tmp/lumenfold-wayland-XXXXXX";
  if (!mkdtemp(folder)) {
    why_not_ = "no folder for the compositor";
    return;
  }
  // Set only once the folder exists: the destructor takes an empty folder_ to mean there is
  // nothing to delete.
  folder_ = folder;
  const bool as_root = getuid() == 0;
  // Written before the chown below, which needs the file to exist and hands it to the compositor's
  // user.
  testing_support::write_file(fs::path(folder_) / "config", kConfig);
  // The compositor's runtime folder is its user's own, as a desktop session makes it.
  if (as_root && (chown(folder_.c_str(), kNobody, kNobody) != 0 ||
                  chown((folder_ + "/config").c_str(), kNobody, kNobody) != 0)) {
    why_not_ = "the compositor's folder cannot be given to nobody";
    return;
  }
  chmod(folder_.c_str(), 0700);
  const std::map<std::string, std::string> environment = {{"XDG_RUNTIME_DIR", folder_},
                                                          {"HOME", folder_},
                                                          {"WLR_BACKENDS", "headless"},
                                                          {"WLR_RENDERER", "pixman"},
                                                          {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                          {"WAYLAND_DISPLAY", ""},
                                                          {"DISPLAY", ""},
                                                          {"SWAYSOCK", ""}};
  // The list starts with sway's path because setpriv takes the program to run among its arguments.
  // As root the command is setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/sway -c
  // config; otherwise the first element is dropped, since start takes the program separately.
  std::vector<std::string> arguments = {"/usr/bin/sway", "-c", folder_ + "/config"};
  if (as_root) arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
  const Started started =
      start(as_root ? "/usr/bin/setpriv" : "/usr/bin/sway", environment, fs::path(folder_ + ".log"),
            as_root ? arguments : std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  pid_ = started.pid;
  // A sway that has died also ends the wait, so its log is reported at once instead of after 10
  // seconds. That is why the process is checked again after the wait.
  const bool up = testing_support::eventually(
      [&] {
        if (!running_process(pid_)) return true;
        for (const auto& entry : fs::directory_iterator(folder_)) {
          const std::string name = entry.path().filename().string();
          // Only the prefix of the command socket's name is known beforehand, so the folder is
          // searched for it.
          if (name.rfind("sway-ipc.", 0) == 0) ipc_ = entry.path().string();
        }
        return !ipc_.empty() && fs::exists(folder_ + "/wayland-1");
      },
      10000);
  if (!up || !running_process(pid_)) {
    why_not_ = "sway did not start: " + read_text(folder_ + ".log");
    return;
  }
  // From here running() is true; it is taken back below if the keyboard does not come.
  socket_ = folder_ + "/wayland-1";
  // The seat's keyboard: one that presses nothing and stays for the day.
  keyboard_ = start("/usr/bin/wtype", {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", folder_}},
                    fs::path(folder_ + ".keyboard.log"), {"-s", "86400000"})
                  .pid;
  const bool has_keyboard = within(10000, [&] {
    return !running_process(keyboard_) || seat_has_keyboard(command({"-r", "-t", "get_seats"}));
  });
  if (!has_keyboard || !running_process(keyboard_)) {
    why_not_ = "the desktop's keyboard did not come: " + read_text(folder_ + ".keyboard.log");
    // Makes running() false again. Sway itself may still be up, and the destructor stops it
    // through pid_.
    socket_.clear();
  }
}

// Also cleans up after a constructor that gave up halfway, as stop ignores a pid of -1. The logs
// lie beside the folder, not in it, so they are removed by name, and the error code keeps a failed
// removal from throwing.
Sway::~Sway() {
  stop(keyboard_);
  stop(pid_);
  std::error_code ignored;
  if (!folder_.empty()) {
    fs::remove_all(folder_, ignored);
    fs::remove(folder_ + ".log", ignored);
    fs::remove(folder_ + ".keyboard.log", ignored);
  }
}

// Returns only standard output; the exit code and error text are dropped. The socket is named with
// -s because SWAYSOCK is not set for it here.
std::string Sway::command(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"-s", ipc_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_to_end("/usr/bin/swaymsg", all, {}).output;
}

std::vector<Toplevel> Sway::windows_titled(const std::string& title) {
  std::vector<Toplevel> found;
  for (const Toplevel& window : windows())
    if (window.title == title) found.push_back(window);
  return found;
}

std::vector<Toplevel> Sway::windows() {
  std::vector<Toplevel> found;
  if (!running()) return found;
  std::istringstream lines(run_to_end("/usr/bin/python3", {"-c", kListWindows, ipc_}, {}).output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Toplevel window;
    int focused = 0;
    // For a line such as "7 1234 40 30 1280 800 1 My page" this takes the seven numbers, and
    // getline takes the rest, " My page", spaces included. The one leading separator is then
    // erased.
    fields >> window.id >> window.pid >> window.x >> window.y >> window.width >> window.height >> focused;
    std::getline(fields, window.title);
    if (!window.title.empty() && window.title[0] == ' ') window.title.erase(0, 1);
    window.focused = focused != 0;
    // A line that lacks a number leaves the stream failed and is skipped.
    if (fields) found.push_back(window);
  }
  return found;
}

// Passing the id of a known window as except lets a test wait for a second one with the same
// title. If several match, the last listed is returned.
Toplevel Sway::wait_for_window(const std::string& title, int timeout_ms, long except) {
  Toplevel found;
  within(timeout_ms, [&] {
    for (const Toplevel& window : windows_titled(title))
      if (window.id != except) found = window;
    return found.id != 0;
  });
  return found;
}

// Goes by id, as another window may carry the same title.
bool Sway::wait_until_gone(long id, int timeout_ms) {
  return within(timeout_ms, [&] {
    for (const Toplevel& window : windows())
      if (window.id == id) return false;
    return true;
  });
}

bool Sway::wait_for_focus(const std::string& title, int timeout_ms) {
  return within(timeout_ms, [&] {
    for (const Toplevel& window : windows_titled(title))
      if (window.focused) return true;
    return false;
  });
}

void Sway::close(long id) {
  // For id 7 the command is "[con_id=7] kill", passed as a single argument. It only requests the
  // close, so follow it with wait_until_gone where the end matters.
  command({"[con_id=" + std::to_string(id) + "] kill"});
}

void Sway::keys(const std::vector<std::string>& names) {
  std::vector<std::string> arguments;
  for (const std::string& name : names) {
    // Pauses 100 ms between keys but not before the first: Tab and Return become -k Tab -s 100 -k
    // Return. A new wtype does the typing, while the one in keyboard_ just keeps the seat's
    // keyboard present.
    if (!arguments.empty()) arguments.insert(arguments.end(), {"-s", "100"});
    arguments.insert(arguments.end(), {"-k", name});
  }
  run_to_end("/usr/bin/wtype", arguments, {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", folder_}});
}

double Sway::share_of_colour(const Toplevel& window, unsigned long colour, int step) {
  // In grim's form "x,y widthxheight", for example "40,30 1280x800". The region is cut from the
  // screen, so whatever covers the window is counted too.
  const std::string geometry = std::to_string(window.x) + "," + std::to_string(window.y) + " " +
                               std::to_string(window.width) + "x" + std::to_string(window.height);
  const std::string image = run_to_end("/usr/bin/grim", {"-t", "ppm", "-g", geometry, "-"},
                                       {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", folder_}})
                                .output;
  // P6, width, height, 255, then the pixels, three bytes each.
  std::istringstream header(image);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return -1;
  // The stream stands just after "255", and a single whitespace byte separates it from the pixels.
  // With the header "P6\n1280 800\n255\n" the position is 15 and the pixels start at 16.
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  // Checked before any pixel is read, so a truncated picture gives -1 rather than a read past its
  // end. The product is computed in size_t, beyond int's range.
  if (image.size() < start + static_cast<std::size_t>(width) * height * 3) return -1;
  int looked = 0, matched = 0;
  // The step must be positive, or the loops would not advance. At 1280 x 800 a step of 10 looks at
  // 128 * 80 = 10240 pixels.
  for (int y = 0; y < height; y += step)
    for (int x = 0; x < width; x += step) {
      const auto* pixel = reinterpret_cast<const unsigned char*>(image.data() + start) + (y * width + x) * 3;
      ++looked;
      // Packs the three bytes as 0xRRGGBB to match colour: 255, 128, 0 become 0xFF8000.
      matched += colour_near((static_cast<unsigned long>(pixel[0]) << 16) |
                                 (static_cast<unsigned long>(pixel[1]) << 8) | pixel[2],
                             colour);
    }
  return looked ? static_cast<double>(matched) / looked : -1;
}

}  // namespace e2e
