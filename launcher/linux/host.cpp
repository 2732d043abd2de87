// Linux only: starting the host with posix_spawn and stopping it with SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include "../host.h"
#include "../os.h"

extern char** environ;

namespace lumenfold {

HostHandle start_host(const PathString& dir) {
  const HostCommand command = host_command(dir);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing the launcher was handed, or opened itself, reaches the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  std::string flag = "--no-browser";
  PathString python = command.python;
  PathString script = command.script;
  char* argv[] = {python.data(), script.data(), flag.data(), nullptr};
  pid_t pid = 0;
  // glibc reports a failed exec here, so a missing interpreter is known at once.
  const int error = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

// The host is never reaped before the launcher exits, so its pid cannot be given to another process
// meanwhile.
void stop_host(HostHandle host, int /*exit_code*/) {
  kill(host, SIGKILL);
}

}  // namespace lumenfold
