// The real Linux launcher on the bad days: hosts that die or never get ready, strange port files, a program
// squatting on the port, another user's listener on it. After every run the install directory holds nothing
// new but what the host wrote.
#include <unistd.h>

#include <cctype>
#include <map>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "discovery.h"
#include "linux_fixture.h"
#include "os.h"

namespace {

using namespace e2e;

// Entries of dir that are not in before.
std::vector<std::string> new_entries(const fs::path& dir, const std::vector<std::string>& before) {
  std::vector<std::string> added;
  for (const std::string& entry : tree_of(dir))
    if (std::find(before.begin(), before.end(), entry) == before.end()) added.push_back(entry);
  return added;
}

using Files = std::vector<std::string>;

class LinuxFaults : public LinuxLauncher {
 protected:
  // The install directory as the user left it, with the launcher in it.
  void remember_install() {
    fs::copy_file(LUMENFOLD_BINARY, dir_ / "lumenfold", fs::copy_options::overwrite_existing);
    before_ = tree_of(dir_);
  }
  Files written_since() const { return new_entries(dir_, before_); }

  std::vector<std::string> before_;
};

// One row of the fault matrix: how the install directory and its port file are left, and what the user sees.
struct FaultCase {
  const char* name;
  const char* host;       // "demo", "noting" (tests/e2e/noting_host.py), or an interpreter script of its own
  std::string port_file;  // what launcher.port holds before the run: nothing, "directory", or its content
  std::map<std::string, std::string> environment;  // added to the launcher's, and so the host's
  bool window;    // the window opens (and is closed by the user); otherwise the message ends the run
  Files written;  // what is new in the install directory afterwards
};
void PrintTo(const FaultCase& value, std::ostream* out) {
  *out << value.name;
}

class LinuxFaultsMatrix : public LinuxFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LinuxFaultsMatrix, EndAsAUserExpects) {
  const std::string host = GetParam().host;
  if (host == "demo")
    install_demo(dir_);
  else if (host == "noting")
    install_test_host("noting_host.py");
  else
    write_script(dir_ / "python/bin/python3", host);
  const std::string& port_file = GetParam().port_file;
  if (port_file == "directory")
    fs::create_directory(dir_ / "launcher.port");
  else if (!port_file.empty())
    write_file(dir_ / "launcher.port", port_file);
  remember_install();
  const Started run = launch(true, GetParam().environment);
  if (GetParam().window) {
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    EXPECT_EQ(window.width, 1280) << "a message came instead of the window";
    EXPECT_EQ(children_running(run.pid, "launcher_host.py").size(), 1u);
    EXPECT_TRUE(lumenfold::is_candidate_port(port_in(dir_)));
    if (host == "noting") {
      EXPECT_TRUE(
          eventually([&] { return read_text(dir_ / "served.txt").find("/\n") != std::string::npos; }));
    }
    EXPECT_EQ(close_window(run, window), 0);
  } else {
    EXPECT_EQ(dismiss_dialog(run), 1);
  }
  EXPECT_EQ(written_since(), GetParam().written);
  if (fs::exists(dir_ / "launcher-error.txt")) {
    EXPECT_NE(read_text(dir_ / "launcher-error.txt").find("could not start"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LinuxFaultsMatrix,
    ::testing::Values(
        FaultCase{"HostExitsBeforeReady", "#!/bin/sh\nexit 3\n", "", {}, false, Files{}},
        // The first two digits, then the rest: the whole port is shown. Asked to stop, the host saved its
        // state and took its port file away.
        FaultCase{"PortFileWrittenInTwoSteps",
                  "noting",
                  "",
                  {{"TWO_STEP_PORT_FILE", "1"}},
                  true,
                  Files{"hosts.txt", "saved.txt", "served.txt"}},
        // The demo host could not write its port over a directory and said why where the message points.
        FaultCase{"PortFileIsADirectory", "demo", "directory", {}, false, Files{"launcher-error.txt"}},
        // Clamped, no port: the host is started, replaces the file, and takes it away when asked to stop.
        FaultCase{
            "VeryLongRunOfDigits", "demo", std::string(100000, '9'), {}, true, Files{"launcher.last-port"}},
        FaultCase{"StalePortFirst", "demo", "1\n", {}, true, Files{"launcher.last-port"}},
        FaultCase{"BinaryGarbage",
                  "demo",
                  std::string("\xEF\xBB\xBF\xFF\0 12", 9),
                  {},
                  true,
                  Files{"launcher.last-port"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(LinuxFaults, ASquatterThatNeverAnswersGetsAWindowAndIsNotStopped) {
  testing_support::Listener squatter;
  write_file(dir_ / "launcher.port", std::to_string(squatter.port()));
  remember_install();
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_EQ(close_window(run, window), 0);
  EXPECT_TRUE(lumenfold::port_open(squatter.port()));
  EXPECT_EQ(written_since(), Files{});
}

class LinuxFaultsForeignListener : public LinuxFaults {
 protected:
  void SetUp() override {
    LinuxFaults::SetUp();
    if (geteuid() != 0)
      GTEST_SKIP()
          << "needs root to start a listener as another user: run the tests as root to include it (CI does)";
  }
};

// The port file still names a port from an earlier run, and another user now listens there.
TEST_F(LinuxFaultsForeignListener, IsNoHostTheLauncherStartsItsOwn) {
  const ForeignListener foreign(temp_.path() / "foreign.txt");
  ASSERT_GT(foreign.port(), 0);
  install_test_host("noting_host.py");
  write_file(dir_ / "launcher.port", std::to_string(foreign.port()) + "\n");
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_TRUE(eventually([&] { return read_text(dir_ / "served.txt").find("/\n") != std::string::npos; }));
  EXPECT_NE(port_in(dir_), foreign.port());
  EXPECT_EQ(close_window(run, window), 0);
  // The launcher's first check, and each attempt of the wait made before its own host wrote the port (how
  // many depends on how soon the host gets going on a busy machine): probes, and not a byte.
  EXPECT_GE(foreign.count("connection"), 1u);
  EXPECT_EQ(foreign.count("request"), 0u);
  EXPECT_TRUE(lumenfold::port_open(foreign.port()));
}

// The launcher's own host is slow to listen: until the other user's listener has been tried by the first
// check and by an attempt of the wait (its port and two connections noted), the port file names its port.
TEST_F(LinuxFaultsForeignListener, NamedWhileTheOwnHostStartsLateTheLauncherWaitsForItsOwn) {
  const ForeignListener foreign(temp_.path() / "foreign.txt");
  ASSERT_GT(foreign.port(), 0);
  install_test_host("noting_host.py");
  write_file(dir_ / "launcher.port", std::to_string(foreign.port()) + "\n");
  const Started run = launch(true, {{"LISTEN_AFTER_LINES", (temp_.path() / "foreign.txt").string() + ":3"}});
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 40000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_TRUE(eventually([&] { return read_text(dir_ / "served.txt").find("/\n") != std::string::npos; }));
  EXPECT_EQ(close_window(run, window), 0);
  // Each went on without a word to it.
  EXPECT_GE(foreign.count("connection"), 2u) << read_text(temp_.path() / "foreign.txt");
  EXPECT_EQ(foreign.count("request"), 0u);
}

// Records what the interpreter was handed (its command line, working directory and open descriptors), then
// runs the demo host.
const char kRecordingHost[] = R"py(
import os, pathlib, runpy, sys
install = pathlib.Path(__file__).resolve().parent.parent
descriptors = {}
for name in os.listdir("/proc/self/fd"):
    try:
        descriptors[name] = os.readlink("/proc/self/fd/" + name)
    except OSError:
        pass  # the listing's own descriptor, closed by now
with open("/proc/self/cmdline", "rb") as command:
    words = command.read().split(b"\0")[:-1]
lines = ["arg " + word.decode() for word in words] + ["cwd " + os.getcwd()]
lines += ["fd %s %s" % (name, target) for name, target in sorted(descriptors.items()) if not target.startswith("/proc/")]
(install / "inherited.txt").write_text("\n".join(lines) + "\n")
sys.argv = [str(install / "scripts" / "demo_host.py"), "--no-browser"]
runpy.run_path(sys.argv[0], run_name="__main__")
)py";

TEST_F(LinuxFaults, TheHostInheritsOnlyStandardStreamsOnDevNull) {
  install_demo(dir_);
  fs::rename(dir_ / "scripts/launcher_host.py", dir_ / "scripts/demo_host.py");
  write_file(dir_ / "scripts/launcher_host.py", kRecordingHost);
  remember_install();
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_EQ(read_text(dir_ / "inherited.txt"), "arg " + (dir_ / "python/bin/python3").string() + "\narg " +
                                                   (dir_ / "scripts/launcher_host.py").string() +
                                                   "\narg --no-browser\ncwd " + dir_.string() +
                                                   "\nfd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\n");
  EXPECT_EQ(close_window(run, window), 0);
  EXPECT_EQ(written_since(), (Files{"inherited.txt", "launcher.last-port"}));
}

// What the launcher's own process (its threads, not the host or the engine's helpers) changed on disk, from
// an strace -f log: successful opens for writing, creations, renames and removals.
std::vector<std::string> launcher_writes(const std::string& trace, pid_t launcher) {
  std::set<pid_t> threads{launcher};
  std::set<pid_t> cloning_thread;
  std::vector<std::string> writes;
  // The calls that change the file system whenever they succeed, as strace names them; an open counts when it
  // opens for writing.
  const std::set<std::string> changes = {"creat",  "mkdir",    "mkdirat",  "rename", "renameat", "renameat2",
                                         "unlink", "unlinkat", "truncate", "link",   "symlink"};
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    // "<thread id> <call>"
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || !std::isspace(static_cast<unsigned char>(line[digits])))
      continue;
    const pid_t tid = std::stoi(line.substr(0, digits));
    const size_t call_at = line.find_first_not_of(" \t\n\v\f\r", digits);
    const std::string call = call_at == std::string::npos ? "" : line.substr(call_at);
    if (!threads.count(tid)) continue;
    const auto result = call.rfind(" = ");
    const bool clone = call.rfind("clone", 0) == 0 || call.rfind("<... clone", 0) == 0;
    if (clone) {
      if (call.find("CLONE_THREAD") != std::string::npos) cloning_thread.insert(tid);
      if (result != std::string::npos && cloning_thread.count(tid)) {
        threads.insert(std::atoi(call.c_str() + result + 3));
        cloning_thread.erase(tid);
      }
      if (call.find("unfinished") == std::string::npos && call.find("CLONE_THREAD") == std::string::npos)
        cloning_thread.erase(tid);
      continue;
    }
    if (call.find(" = -1 ") != std::string::npos || call.find("unfinished") != std::string::npos) continue;
    const bool opens_for_writing =
        call.rfind("open", 0) == 0 &&
        (call.find("O_WRONLY") != std::string::npos || call.find("O_RDWR") != std::string::npos ||
         call.find("O_CREAT") != std::string::npos || call.find("O_TRUNC") != std::string::npos);
    const size_t paren = call.find('(');
    const bool changes_files = paren != std::string::npos && changes.count(call.substr(0, paren));
    if (opens_for_writing || changes_files) writes.push_back(call);
  }
  return writes;
}

TEST_F(LinuxFaults, TheLauncherWritesOnlyIntoTheBrowsersProfileAndCacheAndItsRuntimeFiles) {
  install_demo(dir_);
  remember_install();
  const fs::path trace = temp_.path() / "trace.txt";
  // The user's temporary folder, where the engine writes the content rules it compiles before it moves them
  // into the cache.
  const fs::path temporary = temp_.path() / "home/tmp";
  fs::create_directories(temporary);
  std::map<std::string, std::string> with_temporary = environment();
  with_temporary["TMPDIR"] = temporary.string();
  const Started run =
      start("/usr/bin/strace", with_temporary, temp_.path() / "output.txt",
            {"-f", "-qq", "-o", trace.string(), "-e",
             "trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,"
             "truncate,link,symlink,clone,clone3",
             (dir_ / "lumenfold").string()});
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 60000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_TRUE(
      eventually([&] { return http_get(port_in(dir_), "/status").find("playing") != std::string::npos; }));
  EXPECT_EQ(close_window(run, window), 0);

  const std::string log = read_text(trace);
  const pid_t launcher = std::atoi(log.c_str());
  ASSERT_GT(launcher, 0);
  const std::string data = (temp_.path() / "home/data").string(),
                    cache = (temp_.path() / "home/cache").string(),
                    runtime = (temp_.path() / "home/runtime").string();
  // The profile, the cache, and the one launcher's and the start lock's files in the runtime folder.
  const std::vector<std::string> allowed = {"\"" + data + "/lumenfold", "\"" + cache + "/lumenfold",
                                            "\"" + runtime + "/lumenfold-"};
  // Making the folders on the way to those two is part of making them.
  const std::vector<std::string> on_the_way = {"mkdir(\"" + data + "\"", "mkdir(\"" + cache + "\"",
                                               "mkdir(\"" + (temp_.path() / "home").string() + "\""};
  const std::vector<std::string> writes = launcher_writes(log, launcher);
  EXPECT_FALSE(writes.empty()) << "the trace shows no writes at all, not even the profile's";
  const std::string in_temporary = "\"" + temporary.string() + "/";
  for (const std::string& write : writes) {
    bool inside = false;
    for (const std::string& folder : allowed) inside = inside || write.find(folder) != std::string::npos;
    for (const std::string& parent : on_the_way) inside = inside || write.rfind(parent, 0) == 0;
    // A temporary file: made anew, the user's alone, and gone by the end (below).
    const bool made_private =
        write.find("O_EXCL") != std::string::npos && write.find(", 0600)") != std::string::npos;
    if (write.find(in_temporary) != std::string::npos)
      inside = inside || write.rfind("unlink", 0) == 0 || made_private;
    EXPECT_TRUE(inside) << write;
  }
  EXPECT_TRUE(fs::is_empty(temporary)) << "the launcher left temporary files behind";
  EXPECT_EQ(written_since(), Files{"launcher.last-port"});
}

// The value of name in the environment pid started with, or "(unset)".
std::string environment_value(pid_t pid, const std::string& name) {
  const std::string block = read_text("/proc/" + std::to_string(pid) + "/environ");
  std::istringstream entries(block);
  std::string entry;
  while (std::getline(entries, entry, '\0'))
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  return "(unset)";
}

// The first process in an strace -f log that ran a program whose path ends in ending.
pid_t ran(const std::string& trace, const std::string& ending) {
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("execve(\"") != std::string::npos && line.find(ending + "\", [") != std::string::npos &&
        line.find(" = -1 ") == std::string::npos)
      return std::atoi(line.c_str());
  return -1;
}

// Whether this machine has a GPU's render node, as the launcher looks for one.
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// On a machine without a GPU the launcher's own process loads no OpenGL driver (Mesa's software one and the
// LLVM it brings took a tenth of a second of the start and ~100 MB of mappings), the page still shows, and
// none of the settings that keep it so reach the host, which gets the user's environment as it was.
TEST_F(LinuxFaults, WithoutAGpuTheLauncherLoadsNoOpenGlDriverAndTheHostGetsNoneOfItsSettings) {
  if (has_render_node())
    GTEST_SKIP() << "this machine has a GPU render node; the case is a machine without one";
  const OpenRun open = open_demo();
  ASSERT_NE(open.window.id, 0u);
  ASSERT_GT(open.host, 0);
  EXPECT_TRUE(eventually([&] { return x11_.share_of_colour(open.window, 0x14213d, 8) >= 0.5; }, 15000))
      << "the demo page did not show";
  const std::string maps = read_text("/proc/" + std::to_string(open.run.pid) + "/maps");
  for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "swrast_dri", "libLLVM", "libgallium"})
    EXPECT_EQ(maps.find(driver), std::string::npos) << driver << " is loaded in the launcher's process";
  for (const char* setting :
       {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE", "MESA_SHADER_CACHE_DIR"})
    EXPECT_EQ(environment_value(open.host, setting), "(unset)") << setting;
  EXPECT_EQ(close_window(open.run, open.window), 0);
}

// A D-Bus address with its values unescaped. An address holding a byte that D-Bus requires in %XX form
// (anything outside [-0-9A-Za-z_/.\*] but the separators = and ,) comes back as "(badly escaped)".
std::string unescaped_address(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos) return address;
  std::string plain = address.substr(0, colon + 1);
  for (std::size_t i = colon + 1; i < address.size(); ++i) {
    const unsigned char c = address[i];
    if (c == '%' && i + 2 < address.size() && std::isxdigit(address[i + 1]) &&
        std::isxdigit(address[i + 2])) {
      plain += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (std::isalnum(c) || std::strchr("-_/.\\*=,", c)) {
      plain += static_cast<char>(c);
    } else {
      return "(badly escaped)";
    }
  }
  return plain;
}

// A machine without a session bus: GLib and libdbus would fork each of the launcher's and the engine's
// processes to ask dbus-launch for one. Where no dbus-launch is installed the launcher names the per-user
// bus socket instead; where one is, or where an address is given, everything stays as the user has it.
enum class EngineBus { kRuntimeFolders, kPerUserFolder, kUnset, kGiven };

struct BusCase {
  const char* name;
  const char* given_address;  // empty: none
  bool dbus_launch_installed;
  bool runtime_folder;
  EngineBus engine_bus;
};
void PrintTo(const BusCase& value, std::ostream* out) {
  *out << value.name;
}

class LinuxFaultsSessionBus : public LinuxFaults, public ::testing::WithParamInterface<BusCase> {};

TEST_P(LinuxFaultsSessionBus, NoProcessAsksForOneThatCannotBeStarted) {
  const BusCase& c = GetParam();
  const fs::path tools = temp_.path() / "tools";
  const fs::path runtime = temp_.path() / "run time ü";
  fs::create_directories(tools);
  fs::create_directories(runtime);
  const std::string engine_address =
      c.engine_bus == EngineBus::kRuntimeFolders  ? "unix:path=" + (runtime / "bus").string()
      : c.engine_bus == EngineBus::kPerUserFolder ? "unix:path=/run/user/" + std::to_string(getuid()) + "/bus"
      : c.engine_bus == EngineBus::kUnset         ? "(unset)"
                                                  : c.given_address;
  install_demo(dir_);
  remember_install();
  const fs::path asked = temp_.path() / "dbus-launch-asked.txt";
  if (c.dbus_launch_installed)
    write_script(tools / "dbus-launch", "#!/bin/sh\necho \"$@\" >> '" + asked.string() + "'\nexit 1\n");
  std::map<std::string, std::string> environment = this->environment();
  environment["PATH"] = tools.string();
  environment["DBUS_SESSION_BUS_ADDRESS"] = c.given_address;
  environment["XDG_RUNTIME_DIR"] = c.runtime_folder ? runtime.string() : "";
  const fs::path trace = temp_.path() / "trace.txt";
  const Started run =
      start("/usr/bin/strace", environment, temp_.path() / "output.txt",
            {"-f", "-qq", "-o", trace.string(), "-e", "trace=execve", (dir_ / "lumenfold").string()});
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 60000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  // The page has loaded: the engine's web and network processes have started, and the first page request,
  // which would ask dbus-launch once more, has been made. The tone it plays afterwards is not waited for.
  EXPECT_TRUE(eventually(
      [&] { return http_get(port_in(dir_), "/status").find("\"page\": \"loaded\"") != std::string::npos; }));
  const std::string log = read_text(trace);
  const pid_t web = ran(log, "/WebKitWebProcess");
  const pid_t network = ran(log, "/WebKitNetworkProcess");
  const pid_t host = ran(log, "/python/bin/python3");
  ASSERT_GT(web, 0);
  ASSERT_GT(network, 0);
  ASSERT_GT(host, 0);
  EXPECT_EQ(unescaped_address(environment_value(web, "DBUS_SESSION_BUS_ADDRESS")), engine_address);
  EXPECT_EQ(unescaped_address(environment_value(network, "DBUS_SESSION_BUS_ADDRESS")), engine_address);
  // The host was started before the launcher looked at the bus, and keeps what the user gave.
  EXPECT_EQ(environment_value(host, "DBUS_SESSION_BUS_ADDRESS"),
            *c.given_address ? c.given_address : "(unset)");
  EXPECT_EQ(close_window(run, window), 0);

  const std::string after = read_text(trace);
  const auto asked_at = after.find("dbus-launch");
  EXPECT_EQ(asked_at != std::string::npos, c.dbus_launch_installed)
      << (asked_at == std::string::npos ? "" : after.substr(after.rfind('\n', asked_at) + 1, 200));
  if (c.dbus_launch_installed) {
    EXPECT_NE(read_text(asked).find("--autolaunch"), std::string::npos);
  }
}

// Each case is a launch of its own under strace: as entries of their own they run side by side with the
// others.
INSTANTIATE_TEST_SUITE_P(
    Bus, LinuxFaultsSessionBus,
    ::testing::Values(
        BusCase{"NoBusNoDbusLaunch", "", false, true, EngineBus::kRuntimeFolders},
        BusCase{"NoBusNoDbusLaunchNoRuntimeFolder", "", false, false, EngineBus::kPerUserFolder},
        BusCase{"NoBusDbusLaunchInstalled", "", true, true, EngineBus::kUnset},
        BusCase{"AnAddressGiven", "unix:path=/nonexistent/given-bus", false, true, EngineBus::kGiven}),
    [](const ::testing::TestParamInfo<BusCase>& info) { return info.param.name; });

}  // namespace
