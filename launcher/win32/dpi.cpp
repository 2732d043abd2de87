// Windows only: DPI functions found at run time in USER32 and SHCORE.
#include "dpi.h"

namespace lumenfold {

namespace {

// The Windows 10 forms, as USER32 exports them.
using SetProcessDpiAwarenessContextFunction = BOOL(WINAPI*)(HANDLE context);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND window);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT* rectangle, DWORD style, BOOL menu,
                                                       DWORD extended_style, UINT dpi);
// The Windows 8.1 forms, in SHCORE.
using SetProcessDpiAwarenessFunction = HRESULT(WINAPI*)(int awareness);
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR monitor, int type, UINT* x, UINT* y);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, PROCESS_PER_MONITOR_DPI_AWARE and MDT_EFFECTIVE_DPI.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
constexpr int kPerMonitorAware = 2;
constexpr int kEffectiveDpi = 0;

// Gives null when the library cannot be loaded or lacks the export, so each caller tests the
// pointer before it calls. A module loaded here is never freed, which keeps the returned address
// valid.
template <typename Function>
Function find(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (!module) module = LoadLibraryW(library);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Never 0: without a screen context or a usable reading it gives 96, so lengths scaled by the
// result do not collapse to nothing.
UINT system_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

// Newest form first, and the first that succeeds ends the search. An export that is there but
// refuses the request falls through to the older form, just as a missing one does.
void declare_dpi_awareness() {
  if (auto set_context =
          find<SetProcessDpiAwarenessContextFunction>(L"user32.dll", "SetProcessDpiAwarenessContext"))
    if (set_context(kPerMonitorAwareV2)) return;
  if (auto set_awareness = find<SetProcessDpiAwarenessFunction>(L"shcore.dll", "SetProcessDpiAwareness"))
    if (SUCCEEDED(set_awareness(kPerMonitorAware))) return;
  SetProcessDPIAware();
}

// A DPI of 0 means that the call failed, so it leads on to the next source and is not returned.
UINT dpi_of(HWND window) {
  if (auto for_window = find<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow"))
    if (const UINT dpi = for_window(window)) return dpi;
  if (auto for_monitor = find<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    // The nearest monitor stands in for a window that lies outside all of them.
    if (SUCCEEDED(for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
        x)
      return x;
  }
  return system_dpi();
}

// Changes rectangle in place and counts no menu bar. From an empty rectangle the result is the
// frame alone: {-8, -31, 8, 8} would mean 8 left, 31 above, 8 right and 8 below, which is how
// frame_of reads it.
void add_frame_for_dpi(RECT& rectangle, DWORD style, DWORD extended_style, UINT dpi) {
  if (auto adjust = find<AdjustWindowRectExForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi"))
    if (adjust(&rectangle, style, FALSE, extended_style, dpi)) return;
  // Before Windows 10 the frame is measured at the system's DPI.
  AdjustWindowRectEx(&rectangle, style, FALSE, extended_style);
}

}  // namespace lumenfold
