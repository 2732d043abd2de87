#include "processes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

void become_subreaper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

namespace {

void exec_with(const fs::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (const auto& [name, value] : environment) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Every process below pid, listed before any of them is killed: a grandchild whose parent dies first is
// reparented and would no longer be found under it.
std::vector<pid_t> descendants_of(pid_t pid) {
  std::vector<pid_t> found;
  for (pid_t child : children_of(pid)) {
    found.push_back(child);
    const std::vector<pid_t> below = descendants_of(child);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

}  // namespace

Finished run_to_end(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, int timeout_ms) {
  // Output goes through files, not pipes: a server the program starts (Wine's) may keep them open for long.
  char out_name[] = "/tmp/lumenfold-output-XXXXXX";
  char error_name[] = "/tmp/lumenfold-errors-XXXXXX";
  const int out = mkstemp(out_name);
  const int error = mkstemp(error_name);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out, 1);
    dup2(error, 2);
    exec_with(program, arguments, environment);
  }
  close(out);
  close(error);
  const int status = wait_status(pid, timeout_ms);
  if (status == -1) {
    std::string command = program.string();
    for (const std::string& argument : arguments) command += " " + argument;
    std::fprintf(stderr, "%s: still running after %d ms, killed\n", command.c_str(), timeout_ms);
  }
  Finished finished{read_text(out_name), status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    read_text(error_name)};
  unlink(out_name);
  unlink(error_name);
  return finished;
}

Started start(const fs::path& program, const std::map<std::string, std::string>& environment,
              const fs::path& output, const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    exec_with(program, arguments, environment);
  }
  return {pid, output};
}

Finished Conversation::ask(const std::vector<std::string>& words, int timeout_ms) {
  if (pid_ < 0) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return {};
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]), close(in[1]);
      return {};
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(null, 2);
      exec_with(program_, arguments_, environment_);
    }
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
      close(in[1]), close(out[0]);
      return {};
    }
    to_ = in[1];
    from_ = out[0];
  }
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : "\t") + word;
  line += "\n";
  // A program that has ended must not end the test with SIGPIPE: a failed write is an unanswered question.
  // The signal is held back only for the write (and taken if it came), so that nothing the tests start later
  // inherits a changed disposition.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const bool written = write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const timespec no_wait{0, 0};
  if (!written) sigtimedwait(&pipe_signal, nullptr, &no_wait);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!written) {
    end();
    return {};
  }
  // The answer ends with a line that starts with the separator: at the start or after a line feed.
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t mark = answer.rfind('\x1e');
    if (mark != std::string::npos && (mark == 0 || answer[mark - 1] == '\n') &&
        answer.find('\n', mark) != std::string::npos)
      return {answer.substr(0, mark), std::atoi(answer.c_str() + mark + 1), ""};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{from_, POLLIN, 0};
    char bytes[4096];
    ssize_t got = 0;
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
        (got = read(from_, bytes, sizeof bytes)) <= 0) {
      end();
      return {answer, -1, ""};
    }
    answer.append(bytes, static_cast<size_t>(got));
  }
}

void Conversation::end() {
  if (pid_ < 0) return;
  close(to_);
  close(from_);
  // Its input has ended, so it ends; one that does not is killed.
  wait_exit(pid_, 5000);
  pid_ = to_ = from_ = -1;
}

int wait_status(pid_t pid, int timeout_ms) {
  int status = 0;
  for (int waited = 0; waited <= timeout_ms; waited += 20) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

int wait_exit(pid_t pid, int timeout_ms) {
  const int status = wait_status(pid, timeout_ms);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string command_line_of(pid_t pid) {
  std::string text = read_text("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

std::vector<pid_t> children_running(pid_t parent, const std::string& text) {
  std::vector<pid_t> found;
  for (pid_t child : children_of(parent))
    if (command_line_of(child).find(text) != std::string::npos) found.push_back(child);
  return found;
}

int kill_leftovers(pid_t keep) {
  int alive_count = 0;
  for (pid_t child : children_of(getpid())) {
    if (child == keep) continue;
    if (running(child)) ++alive_count;
    // A test that failed half-way may leave a launcher, its host and its engine below a tracer.
    const std::vector<pid_t> below = descendants_of(child);
    kill(child, SIGKILL);
    for (pid_t descendant : below) kill(descendant, SIGKILL);
    waitpid(child, nullptr, 0);
    for (pid_t descendant : below) waitpid(descendant, nullptr, WNOHANG);
  }
  return alive_count;
}

std::string http_get(int port, const std::string& path) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string response;
  if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(sock, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t count;
      while ((count = read(sock, buffer, sizeof buffer)) > 0)
        response.append(buffer, static_cast<size_t>(count));
    }
  }
  close(sock);
  const auto body = response.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

std::string read_text(const fs::path& path) {
  // A file of /proc whose process ends while it is read fails to read (ESRCH), which the stream throws for.
  try {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::string();
  }
}

std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    entries.push_back(fs::relative(entry.path(), dir));
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace e2e
