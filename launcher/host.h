// Starting and stopping the host service that the launcher runs itself.
#pragma once

#include "platform.h"

namespace lumenfold {

// The interpreter and script that start the host, as full paths.
struct HostCommand {
  PathString python;
  PathString script;
};

// Picks the interpreter and script under dir. Each path is dir followed directly by its suffix, with no
// separator added or removed. The fallback of each pair is used whether it exists or not.
HostCommand host_command(const PathString& dir);

// The Windows command line: both paths quoted, then "--no-browser".
PathString command_line(const HostCommand& command);

// Starts the host in dir with no window and nothing inherited. Returns its handle, or the empty handle when
// no process could be created. Does not wait for the host.
HostHandle start_host(const PathString& dir);

// Forcibly ends the host. The handle is never waited on or closed, so it cannot come to name another process.
void stop_host(HostHandle host, int exit_code);

}  // namespace lumenfold
