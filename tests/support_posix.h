// POSIX-only helpers: child processes of the test and an install directory with the demo host.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "support.h"

namespace testing_support {

// The children of parent that have not been reaped, zombies included.
std::vector<pid_t> children_of(pid_t parent);
// The test process's own children.
std::vector<pid_t> child_processes();
// True while pid runs (a zombie has ended).
bool running(pid_t pid);
// Reaps pid and returns its wait status; -1 when it is not a child or does not end within timeout_ms.
int reap(pid_t pid, int timeout_ms = 10000);

// A child process that did some work, told this process a number, and now waits until it is killed.
struct ReportingChild {
  pid_t pid = -1;
  long long number = 0;
  bool reported = false;  // false when the child ended without telling anything
};
// Sends number to the parent, then waits in the child until it is killed: it never returns, so whatever the
// work holds (a lock, a socket) stays held.
using Report = std::function<void(long long number)>;
// Forks a child that runs work with its Report.
ReportingChild fork_reporting_child(const std::function<void(const Report&)>& work);
// Kills the child and reaps it.
void end_child(const ReportingChild& child);

// An install directory holding python/bin/python3 (the system interpreter) and the demo host as
// scripts/launcher_host.py, laid out by tools/install-layout.
void install_demo(const fs::path& dir);
// The same with the scripts of examples/EXAMPLE.
void install_example(const fs::path& dir, const std::string& example);

}  // namespace testing_support
