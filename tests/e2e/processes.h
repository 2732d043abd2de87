// Starting the real launcher and watching the processes it starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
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

// Runs program on arguments to its end and returns what it printed on standard output, and its exit code.
struct Finished {
  std::string output;
  int code = -1;
};
Finished run_to_end(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment);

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
