// The host's command, chosen from the install directory; starting and stopping it are each platform's
// (os.h).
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

}  // namespace lumenfold
