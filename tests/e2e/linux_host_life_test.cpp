// The real Linux launcher over the life of its host: one launcher per install directory, a host that is asked
// to stop and stopped whole, a host that fails or crashes, and waits that cannot hang.
#include <X11/keysym.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux_fixture.h"

namespace {

using namespace e2e;

using LinuxHostLife = LinuxLauncher;

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  for (const std::string& line : testing_support::lines_of(read_text(file))) pids.push_back(std::stoi(line));
  return pids;
}

// The notice of the host's end, at the top of the window in the middle, over the noting host's page, which is
// white there.
bool host_notice_shown(X11& x11, const WindowInfo& window) {
  return x11.dark_pixels(window.id, 320, 0, 640, 150) > 500;
}

size_t page_requests(const fs::path& dir) {
  return testing_support::count_lines(read_text(dir / "served.txt"), "/");
}

// A double double-click, and a user who clicks twenty times: one launcher shows the app, every other launch
// hands over to it and ends with 0 at once, and one host serves one window. The double launch is tried three
// times, as a race shows only now and then.
struct AtOnce {
  const char* name;
  int launches;
};
void PrintTo(const AtOnce& value, std::ostream* out) {
  *out << value.name;
}

class LinuxHostLifeLaunchesAtOnce : public LinuxLauncher, public ::testing::WithParamInterface<AtOnce> {};

TEST_P(LinuxHostLifeLaunchesAtOnce, GiveOneWindowOnOneHost) {
  install_test_host("noting_host.py");
  fs::copy_file(LUMENFOLD_BINARY, dir_ / "lumenfold", fs::copy_options::overwrite_existing);
  const int launches = GetParam().launches;
  std::vector<Started> runs;
  for (int i = 0; i < launches; ++i)
    runs.push_back(start(dir_ / "lumenfold", environment(), temp_.path() / ("run" + std::to_string(i))));
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u);
  EXPECT_TRUE(eventually([&] { return page_requests(dir_) == 1; })) << read_text(dir_ / "served.txt");
  // All but one have handed over and ended with 0.
  Started owner;
  for (const Started& run : runs) {
    if (!eventually([&] { return !running(run.pid); }, 2000)) {
      EXPECT_EQ(owner.pid, -1) << "two launchers stayed";
      owner = run;
      continue;
    }
    EXPECT_EQ(wait_exit(run.pid, 1000), 0) << read_text(run.output);
  }
  ASSERT_GT(owner.pid, 0);
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  EXPECT_EQ(testing_support::lines_of(read_text(dir_ / "hosts.txt")).size(), 1u);
  const std::vector<pid_t> hosts = children_running(owner.pid, "launcher_host.py");
  EXPECT_EQ(hosts.size(), 1u);
  EXPECT_EQ(close_window(owner, window), 0) << read_text(owner.output);
  for (pid_t host : hosts) EXPECT_TRUE(ended(host));
}

// Entries of their own, so that they share the lanes with the other tests.
INSTANTIATE_TEST_SUITE_P(Launches, LinuxHostLifeLaunchesAtOnce,
                         ::testing::Values(AtOnce{"Two", 2}, AtOnce{"TwoAgain", 2}, AtOnce{"TwoOnceMore", 2},
                                           AtOnce{"Twenty", 20}),
                         [](const ::testing::TestParamInfo<AtOnce>& info) { return info.param.name; });

// The window of the running launcher comes to the front when the app is started again, with the startup
// notification's time of that launch, which a window manager that prevents focus stealing weighs.
TEST_F(LinuxHostLife, ALaterLaunchBringsTheWindowToTheFront) {
  const OpenRun open = open_demo();
  ASSERT_NE(open.window.id, 0u);
  const unsigned long other_program = x11_.cover_screen();
  // The user works in another program, over the launcher's window.
  ASSERT_TRUE(eventually([&] {
    x11_.raise(other_program);
    return x11_.is_above(other_program, open.window.id);
  }));
  std::map<std::string, std::string> launched_again = environment();
  launched_again["DESKTOP_STARTUP_ID"] = "file-manager/lumenfold/4242-0-desktop_TIME424242";
  const Started again = start(dir_ / "lumenfold", launched_again, temp_.path() / "again.txt");
  EXPECT_EQ(wait_exit(again.pid, 15000), 0) << read_text(again.output);
  EXPECT_TRUE(eventually([&] { return x11_.is_above(open.window.id, other_program); }, 5000));
  EXPECT_TRUE(eventually([&] { return x11_.user_time(open.window.id) == 424242; }, 5000))
      << x11_.user_time(open.window.id);
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  EXPECT_EQ(close_window(open.run, open.window), 0);
  EXPECT_TRUE(ended(open.host));
}

// A host with workers that saves its state when asked to stop: closing the window asks it, gives it time, and
// ends the workers it started too.
TEST_F(LinuxHostLife, ClosingAsksTheHostToStopAndEndsItsWorkers) {
  install_test_host("noting_host.py");
  const Started run = launch(true, {{"WORKERS", "2"}});
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  const std::vector<pid_t> hosts = children_running(run.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  const std::vector<pid_t> workers = pids_in(dir_ / "workers.txt");
  ASSERT_EQ(workers.size(), 2u);
  for (pid_t worker : workers) EXPECT_TRUE(running(worker));
  EXPECT_EQ(close_window(run, window), 0);
  EXPECT_EQ(read_text(dir_ / "saved.txt"), "saved\n");
  EXPECT_FALSE(fs::exists(dir_ / "launcher.port"));
  EXPECT_TRUE(ended(hosts[0]));
  for (pid_t worker : workers) EXPECT_TRUE(ended(worker)) << "worker " << worker;
}

// An import error: the host ends with 1 at once. A server it had handed work to comes up a few seconds later,
// which a launcher that went on waiting would show.
TEST_F(LinuxHostLife, AHostThatFailsAtStartIsNotWaitedFor) {
  install_test_host("noting_host.py");
  write_script(dir_ / "python/bin/python3",
               "#!/bin/sh\n(HOST_DELAY_SECONDS=3 exec python3 \"$@\") &\nexit 1\n");
  const Started run = launch();
  const WindowInfo shown = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(shown.id, 0u) << read_text(run.output);
  EXPECT_LT(shown.width, 1280) << "the window came, not the message";
  x11_.press_return(shown.id);
  EXPECT_EQ(wait_exit(run.pid, 10000), 1);
  EXPECT_FALSE(fs::exists(dir_ / "served.txt"));
}

// On a busy machine the engine's library takes seconds to load (10 s here). A host that has failed by the
// time GTK is up is told at once: the launcher does not begin that load.
TEST_F(LinuxHostLife, AHostThatFailsAtOnceIsToldWithoutWaitingForTheEngine) {
  install_test_host("noting_host.py");
  write_script(dir_ / "python/bin/python3", "#!/bin/sh\nexit 1\n");
  const fs::path loading = temp_.path() / "engine-loading.txt";
  const Started run = launch(true, {{"LD_PRELOAD", LUMENFOLD_SLOW_ENGINE_LOAD},
                                    {"SLOW_ENGINE_LIBRARY", LUMENFOLD_SLOW_LIBRARY},
                                    {"SLOW_ENGINE_MILLISECONDS", "10000"},
                                    {"SLOW_ENGINE_LOADING", loading.string()}});
  const WindowInfo dialog = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(dialog.id, 0u) << read_text(run.output);
  EXPECT_FALSE(fs::exists(loading)) << "the engine was loaded for a host that had failed";
  EXPECT_LT(dialog.width, 1280) << "the window came, not the message";
  x11_.press_return(dialog.id);
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
}

// The host crashes while the window is open: the window says so, and its Restart button (Alt+R) starts the
// host again and shows its page. A run whose host ended by itself, and was not started again, ends with 1.
TEST_F(LinuxHostLife, AHostThatCrashesIsToldAndCanBeRestarted) {
  install_test_host("noting_host.py");
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted" : "left stopped");
    fs::remove(dir_ / "hosts.txt");
    fs::remove(dir_ / "served.txt");
    const Started run = launch(true, {{"NOTE_ENVIRONMENT", "1"}});
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    ASSERT_TRUE(eventually([&] { return page_requests(dir_) == 1; }));
    const std::vector<pid_t> hosts = children_running(run.pid, "launcher_host.py");
    ASSERT_EQ(hosts.size(), 1u);
    kill(hosts[0], SIGKILL);
    if (restart) {
      // The notice comes within a tick; its button is pressed as soon as it can be.
      EXPECT_TRUE(eventually(
          [&] {
            x11_.press_chord(window.id, {XK_Alt_L, XK_r});
            return testing_support::lines_of(read_text(dir_ / "hosts.txt")).size() == 2;
          },
          10000));
      EXPECT_TRUE(eventually([&] { return page_requests(dir_) == 2; }, 15000))
          << read_text(dir_ / "served.txt");
      // The host started again gets the user's environment, as the first did: nothing that the launcher set
      // for its own window (GTK's, the engine's, Mesa's, the session bus) reaches it.
      const std::vector<std::string> started = testing_support::lines_of(read_text(dir_ / "hosts.txt"));
      ASSERT_EQ(started.size(), 2u);
      EXPECT_EQ(read_text(dir_ / ("environment-" + started[1] + ".txt")),
                read_text(dir_ / ("environment-" + started[0] + ".txt")));
    } else {
      // The launcher has seen the host's end once it tells of it.
      EXPECT_TRUE(eventually([&] { return host_notice_shown(x11_, window); }));
    }
    EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
    const std::vector<pid_t> now = children_running(run.pid, "launcher_host.py");
    EXPECT_EQ(close_window(run, window), restart ? 0 : 1) << read_text(run.output);
    for (pid_t host : now) EXPECT_TRUE(ended(host));
  }
}

// Waits that used to hang: a port file that is a FIFO, and a listener of the user's own that never accepts
// (its backlog is full). Neither is a host: the launcher starts its own and shows it.
TEST_F(LinuxHostLife, APortFileThatIsAFifoOrAListenerThatNeverAcceptsIsNoHost) {
  install_demo(dir_);
  ASSERT_EQ(mkfifo((dir_ / "launcher.port").c_str(), 0600), 0);
  {
    const Started run = launch();
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    EXPECT_EQ(close_window(run, window), 0);
  }
  // A listener with a backlog of one, filled.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  write_file(dir_ / "launcher.port", std::to_string(ntohs(address.sin_port)) + "\n");
  {
    const Started run = launch();
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    EXPECT_NE(port_in(dir_), ntohs(address.sin_port));
    EXPECT_EQ(close_window(run, window), 0);
  }
  for (int filler : fillers) close(filler);
  close(listener);
}

// SIGTERM ends a launch whose port file is a FIFO as at any other moment.
TEST_F(LinuxHostLife, ASignalEndsALaunchThatMeetsAFifo) {
  write_script(dir_ / "python/bin/python3", "#!/bin/sh\nexec sleep 600\n");
  ASSERT_EQ(mkfifo((dir_ / "launcher.port").c_str(), 0600), 0);
  const Started run = launch();
  std::vector<pid_t> hosts;
  ASSERT_TRUE(eventually([&] { return (hosts = children_running(run.pid, "sleep")).size() == 1; }));
  kill(run.pid, SIGTERM);
  const int status = wait_status(run.pid, 15000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(ended(hosts[0]));
}

// A first start of the day that takes 12 s: the starting window stands in for the page, a second launch
// meanwhile brings it to the front with its launch token, and then the page's window takes its place.
// Nothing says the app did not start.
TEST_F(LinuxHostLife, ASlowStartIsWaitedForInSight) {
  install_test_host("noting_host.py");
  const Started run = launch(true, {{"HOST_DELAY_SECONDS", "12"}});
  const WindowInfo starting = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(starting.id, 0u) << read_text(run.output);
  EXPECT_LT(starting.width, 600);
  EXPECT_FALSE(fs::exists(dir_ / "served.txt"));
  // The user works in another program, over it, and starts the app again.
  const unsigned long other_program = x11_.cover_screen();
  ASSERT_TRUE(eventually([&] {
    x11_.raise(other_program);
    return x11_.is_above(other_program, starting.id);
  }));
  std::map<std::string, std::string> launched_again = environment();
  launched_again["DESKTOP_STARTUP_ID"] = "file-manager/lumenfold/4243-0-desktop_TIME434343";
  const Started again = start(dir_ / "lumenfold", launched_again, temp_.path() / "again.txt");
  EXPECT_EQ(wait_exit(again.pid, 15000), 0) << read_text(again.output);
  EXPECT_TRUE(eventually([&] { return x11_.is_above(starting.id, other_program); }, 5000));
  // With the time of the launch that asked, for a window manager that prevents focus stealing.
  EXPECT_TRUE(eventually([&] { return x11_.user_time(starting.id) == 434343; }, 5000))
      << x11_.user_time(starting.id);

  const WindowInfo page = x11_.wait_for_window(lumenfold::kProductName, 30000, starting.id);
  ASSERT_NE(page.id, 0u) << read_text(run.output);
  EXPECT_EQ(page.width, 1280);
  EXPECT_TRUE(x11_.wait_until_gone(starting.id, 5000)) << "the starting window stayed";
  EXPECT_TRUE(eventually([&] { return page_requests(dir_) == 1; }));
  EXPECT_TRUE(x11_.is_above(page.id, other_program));
  EXPECT_EQ(close_window(run, page), 0) << read_text(run.output);
}

// Closing the starting window is the user's end of the start: no message, the host stopped, exit 0.
TEST_F(LinuxHostLife, ClosingTheStartingWindowCancelsTheStart) {
  install_test_host("noting_host.py");
  const Started run = launch(true, {{"HOST_DELAY_SECONDS", "60"}});
  const WindowInfo starting = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(starting.id, 0u) << read_text(run.output);
  const std::vector<pid_t> hosts = children_running(run.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(close_window(run, starting), 0) << read_text(run.output);
  EXPECT_TRUE(ended(hosts[0]));
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
}

// A host that hands over to a server of its own and ends with 0 is not called dead: the page works, no notice
// takes the keyboard, and a normal close ends with 0 and stops the server. Once the server stops answering,
// the notice comes and its Restart has the keyboard: Return starts the app again.
TEST_F(LinuxHostLife, AHostThatHandsOverIsWatchedByWhatItServes) {
  install_test_host("noting_host.py");
  for (const bool server_dies : {false, true}) {
    SCOPED_TRACE(server_dies ? "the server dies" : "the server serves");
    fs::remove(dir_ / "hosts.txt");
    fs::remove(dir_ / "served.txt");
    const Started run = launch(true, {{"HAND_OVER", "1"}});
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    ASSERT_TRUE(eventually([&] { return page_requests(dir_) == 1; }));
    const std::vector<pid_t> servers = pids_in(dir_ / "hosts.txt");
    ASSERT_EQ(servers.size(), 1u);
    // The host has ended by now (it is no longer the launcher's running child); the window stays quiet.
    EXPECT_TRUE(eventually([&] { return children_running(run.pid, "launcher_host.py").empty(); }));
    if (server_dies) {
      kill(servers[0], SIGKILL);
      // The notice comes within a few ticks, with the keyboard on its button.
      EXPECT_TRUE(eventually([&] { return host_notice_shown(x11_, window); }));
      EXPECT_TRUE(eventually(
          [&] {
            x11_.press_return(window.id);
            return testing_support::lines_of(read_text(dir_ / "hosts.txt")).size() == 2;
          },
          10000))
          << "Return did not restart the app";
      EXPECT_TRUE(eventually([&] { return page_requests(dir_) == 2; }, 15000));
    } else {
      // Long enough for several ticks of the window, each of which would have told of the host's end. This
      // wait stays: a tick shows nothing outside the launcher, and the server is looked for in the system's
      // socket table, every fourth tick only, without a connection that it could note.
      testing_support::sleep_ms(1500);
      // No notice, which the other case shows in the same place.
      EXPECT_FALSE(host_notice_shown(x11_, window));
      EXPECT_EQ(testing_support::lines_of(read_text(dir_ / "hosts.txt")).size(), 1u);
    }
    const std::vector<pid_t> now = pids_in(dir_ / "hosts.txt");
    EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
    for (pid_t server : now) EXPECT_TRUE(ended(server)) << "server " << server;
  }
}

// The user closes the window while a restarted host is slow to come back: the run lets go of the app at once,
// so that a launch just after starts a run of its own and shows its window.
TEST_F(LinuxHostLife, ClosingDuringARestartLetsGoOfTheAppAtOnce) {
  install_test_host("noting_host.py");
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  ASSERT_TRUE(eventually([&] { return page_requests(dir_) == 1; }));
  const std::vector<pid_t> hosts = children_running(run.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  write_file(dir_ / "next-start-delay.txt", "30");
  kill(hosts[0], SIGKILL);
  // The restarted host has begun its slow start once it has taken its delay.
  ASSERT_TRUE(eventually(
      [&] {
        x11_.press_chord(window.id, {XK_Alt_L, XK_r});
        return !fs::exists(dir_ / "next-start-delay.txt");
      },
      10000));
  EXPECT_EQ(testing_support::lines_of(read_text(dir_ / "hosts.txt")).size(), 1u);
  x11_.request_close(window.id);
  ASSERT_TRUE(x11_.wait_until_gone(window.id, 5000));
  const Started again = launch();
  const WindowInfo shown = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(shown.id, 0u) << "the new launch handed over to a run that had closed: "
                          << read_text(again.output);
  EXPECT_TRUE(eventually([&] { return page_requests(dir_) == 2; }));
  wait_exit(run.pid, 15000);
  EXPECT_EQ(close_window(again, shown), 0) << read_text(again.output);
}

}  // namespace
