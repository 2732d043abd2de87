// Starting the real launcher and watching the processes it starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support_posix.h"

namespace e2e {

namespace fs = std::filesystem;
using testing_support::children_of;
using testing_support::running;

// Makes this test process the reaper of everything its children leave behind, so that a host whose launcher
// has exited can still be checked and reaped here.
void become_subreaper();

struct Started {
  pid_t pid = -1;
  fs::path output;  // standard output and error
};

// Runs program on arguments with the given environment changes (an empty value removes the variable). It
// dumps no core, whatever ends it.
Started start(const fs::path& program, const std::map<std::string, std::string>& environment,
              const fs::path& output, const std::vector<std::string>& arguments = {});
// Waits for pid to exit; returns its exit code, or -1 (after killing it) when it outlives timeout_ms.
int wait_exit(pid_t pid, int timeout_ms);
// Waits for pid to end; returns its wait status, or -1 (after killing it) when it outlives timeout_ms.
int wait_status(pid_t pid, int timeout_ms);

// Runs program on arguments to its end and returns what it printed on standard output and on standard error,
// and its exit code; one that outlives timeout_ms is killed (code -1), and said so on standard error.
struct Finished {
  std::string output;
  int code = -1;
  std::string errors;  // run_to_end's only
};
Finished run_to_end(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, int timeout_ms = 120000);

// A program that runs one command per line of its standard input (words separated by tabs) and ends each
// answer on its standard output with a line of the record separator (0x1E) and the command's exit code.
// Started at the first question, ended (its input closed, then killed if it stays) with the object.
class Conversation {
 public:
  Conversation(fs::path program, std::vector<std::string> arguments,
               std::map<std::string, std::string> environment)
      : program_(std::move(program)),
        arguments_(std::move(arguments)),
        environment_(std::move(environment)) {}
  ~Conversation() { end(); }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // The answer to one command; code -1 when none came within timeout_ms (the program is then ended, and the
  // next question starts it again).
  Finished ask(const std::vector<std::string>& words, int timeout_ms = 60000);
  void end();

 private:
  fs::path program_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::string> environment_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

std::string command_line_of(pid_t pid);
// The children of parent whose command line mentions text.
std::vector<pid_t> children_running(pid_t parent, const std::string& text);
// Kills and reaps every child of this process but keep; returns how many were still alive.
int kill_leftovers(pid_t keep);

// A plain HTTP GET of path on 127.0.0.1:port; the body, or an empty string on any failure.
std::string http_get(int port, const std::string& path);

std::string read_text(const fs::path& path);
// Every file and folder under dir, as relative paths.
std::vector<std::string> tree_of(const fs::path& dir);

}  // namespace e2e
