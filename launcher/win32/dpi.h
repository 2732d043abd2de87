// Windows only: per-monitor DPI through whatever this Windows offers. The functions that came with Windows 10
// are looked up at run time, so that Lumenfold.exe also starts on the Windows 8.1-era systems that WebView2
// still supports (Windows 10 1607 and Server 2016 lack some of them).
#pragma once

#include <windows.h>

namespace lumenfold {

// Makes the process per-monitor DPI aware: Windows 10 1703's second form, else Windows 8.1's, else the
// system-wide awareness of Vista. Without a manifest this call is the only declaration, so the launcher makes
// it before anything it shows, its message boxes included.
void declare_dpi_awareness();

// The DPI of the monitor that holds window (Windows 10 1607), else of the monitor (Windows 8.1), else of the
// system.
UINT dpi_of(HWND window);

// Grows a client rectangle into the outer rectangle of a window with these styles at dpi.
void add_frame_for_dpi(RECT& rectangle, DWORD style, DWORD extended_style, UINT dpi);

}  // namespace lumenfold
