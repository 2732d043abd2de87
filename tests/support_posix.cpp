/*
 * Implements the socket and process helpers with POSIX calls and Linux's /proc. Listener and
 * closed_port both start from bound_socket, which lets the kernel pick a port, and port_of then
 * asks which one it was. Process queries go through stat_fields, which reads state and parent from
 * /proc. The forking helpers pair each fork with a wait: install_example waits itself, while a
 * child from fork_reporting_child stays until end_child is called.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support_posix.h"

namespace testing_support {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int bound_socket() {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
  return sock;
}

// Works only once the socket is bound: binding to port 0 makes the kernel choose, and getsockname
// reveals the choice.
int port_of(int sock) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

// Fields of /proc/PID/stat after the command name: state, then parent pid.
bool stat_fields(pid_t pid, char& state, pid_t& parent) {
  // Read plainly: a process that ends while its file is read makes the read fail (ESRCH), which a C++ stream
  // would throw for.
  const int file = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[1024];
  const ssize_t count = read(file, buffer, sizeof buffer - 1);
  close(file);
  if (count <= 0) return false;
  const std::string text(buffer, static_cast<size_t>(count));
  // The command name may itself contain spaces and parentheses, so the search is for the last one:
  // "42 (a) b) S 7" yields state S and parent 7.
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return false;
  std::istringstream rest(text.substr(end_of_name + 1));
  return static_cast<bool>(rest >> state >> parent);
}

}  // namespace

Listener::Listener() {
  const int sock = bound_socket();
  listen(sock, 16);
  socket_ = sock;
  port_ = port_of(sock);
}

Listener::~Listener() {
  close(static_cast<int>(socket_));
}

std::string Listener::accept_and_read() {
  // Blocks until a peer connects. A connection waiting in the listen queue is taken at once, so a
  // test may connect and send before calling this.
  const int peer = accept(static_cast<int>(socket_), nullptr, nullptr);
  std::string received;
  char buffer[256];
  ssize_t count;
  while ((count = read(peer, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(count));
  close(peer);
  return received;
}

int closed_port() {
  const int sock = bound_socket();
  const int port = port_of(sock);
  close(sock);
  return port;
}

std::vector<pid_t> child_processes() {
  return children_of(getpid());
}

std::vector<pid_t> children_of(pid_t parent_wanted) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    char state;
    pid_t parent;
    // Names that are not numbers, such as "self", become 0 and are skipped. A process that
    // vanishes during the scan makes stat_fields return false and is left out.
    if (pid > 0 && stat_fields(pid, state, parent) && parent == parent_wanted) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

bool running(pid_t pid) {
  char state;
  pid_t parent;
  return stat_fields(pid, state, parent) && state != 'Z' && state != 'X';
}

int reap(pid_t pid, int timeout_ms) {
  int status = -1;
  // waitpid gives 0 while the child runs and -1 when pid is no child, so the second case also
  // takes the full timeout before -1 is returned.
  const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
  return ended ? status : -1;
}

ReportingChild fork_reporting_child(const std::function<void(const Report&)>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("cannot make a pipe");
  ReportingChild child;
  child.pid = fork();
  if (child.pid == 0) {
    close(pipe_ends[0]);
    work([&](long long number) {
      (void)!write(pipe_ends[1], &number, sizeof number);
      // pause returns after a handled signal, hence the loop.
      for (;;) pause();
    });
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    _exit(0);
  }
  // The parent must drop its write end before reading. Otherwise a child that ends without
  // reporting would never produce end of file, and the read would hang.
  close(pipe_ends[1]);
  child.reported =
      read(pipe_ends[0], &child.number, sizeof child.number) == static_cast<ssize_t>(sizeof child.number);
  close(pipe_ends[0]);
  return child;
}

void end_child(const ReportingChild& child) {
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
}

void install_demo(const fs::path& dir) {
  install_example(dir, "");
}

void install_example(const fs::path& dir, const std::string& example) {
  const std::string layout = std::string(LUMENFOLD_SOURCE_DIR) + "/tools/install-layout";
  const pid_t pid = fork();
  if (pid == 0) {
    if (example.empty())
      execl(layout.c_str(), layout.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    else
      execl(layout.c_str(), layout.c_str(), dir.c_str(), "--example", example.c_str(),
            static_cast<char*>(nullptr));
    // Reached only when execl fails; the nonzero status makes the parent throw.
    _exit(127);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("cannot lay out " + dir.string());
}

}  // namespace testing_support
