// Windows only: whose program listens on a loopback port.
#pragma once

#include <windows.h>

namespace lumenfold {

// Whether a listener whose process runs as owner counts as the user's own: the same account as user, or the
// system's own account (LocalSystem), which could do anything anyway. An owner that could not be told (null)
// never counts.
bool owner_counts_as_own(PSID owner, PSID user);

}  // namespace lumenfold
