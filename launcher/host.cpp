/*
 * Picks the host's two paths by what exists on disk, then joins them into one command line.
 */
#include "host.h"

#include "os.h"

namespace lumenfold {

HostCommand host_command(const PathString& dir) {
  HostCommand command{dir + kHostLayout.interpreter, dir + kHostLayout.script};
  // Each path falls back by itself, so a preferred interpreter can be paired with the fallback
  // script.
  if (!path_exists(command.python)) command.python = dir + kHostLayout.fallback_interpreter;
  if (!path_exists(command.script)) command.script = dir + kHostLayout.fallback_script;
  return command;
}

PathString command_line(const HostCommand& command) {
  const PathString quote(1, LUMENFOLD_PATH('"'));
  return quote + command.python + quote + LUMENFOLD_PATH(" ") + quote + command.script + quote +
         LUMENFOLD_PATH(" --no-browser");
}

}  // namespace lumenfold
