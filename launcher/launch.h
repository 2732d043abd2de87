// The launch sequence: find or start the host, show its page, stop what was started.
#pragma once

#include <string>

#include "desktop.h"
#include "os.h"
#include "platform.h"

namespace lumenfold {

// "http://127.0.0.1:PORT/"
std::string page_url(int port);

// Runs the whole launch for the install directory dir and returns the exit code: 0 after the user closed the
// window or handed over to a launcher already running for dir, 1 after any error message or when the host
// ended by itself while the window was open.
int launch(const PathString& dir, Desktop& desktop, System& system);

}  // namespace lumenfold
