// Windows only: the Win32 top-level window that a browser fills, made, sized and placed in the
// device-independent pixels that the core and the page speak, at the DPI of the monitor it is on.
#pragma once

#include <windows.h>

#include "../placement.h"

namespace lumenfold {

// A hidden top-level window of the launcher's class whose messages go to procedure, with parameter as its
// creation parameter. Null when it could not be made.
HWND create_frame(WNDPROC procedure, void* parameter, const wchar_t* title);

// Gives window a client area of width x height device-independent pixels at its DPI, without moving it,
// where that fits the work area of its monitor; otherwise the largest size that does, inside the work area.
void size_window(HWND window, int width, int height);

// Gives window, opened by the page in opener, the size and position that window.open asked for (in
// device-independent pixels at the opener's DPI), fitted to the work area of the monitor there.
void place_as_asked(HWND window, HWND opener, const OpenedWindowFeatures& asked);

// Moves window to the rectangle that WM_DPICHANGED suggests, fitted to the work area of the monitor there.
void place_at_new_dpi(HWND window, const RECT& suggested);

}  // namespace lumenfold
