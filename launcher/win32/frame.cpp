// Windows only: the launcher's top-level window, and its browser following it on the desktop.
#include "frame.h"

#include "../texts.h"
#include "browser.h"
#include "dpi.h"
#include "framed_browser.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

constexpr wchar_t kWindowClass[] = L"LumenfoldWindow";

ScreenBox box_of(const RECT& rectangle) {
  return {rectangle.left, rectangle.top, rectangle.right - rectangle.left, rectangle.bottom - rectangle.top};
}

ScreenBox work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) {
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    return box_of(desktop);
  }
  return box_of(info.rcWork);
}

FrameInsets frame_of(HWND window, UINT dpi) {
  RECT frame{};
  add_frame_for_dpi(frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                    static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  return {-frame.left, -frame.top, frame.right, frame.bottom};
}

int scaled(int length, UINT dpi) {
  return static_cast<int>(length * static_cast<long long>(dpi) / 96);
}

void place(HWND window, const ScreenBox& box) {
  SetWindowPos(window, nullptr, box.x, box.y, box.width, box.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

HWND create_frame(WNDPROC procedure, void* parameter, const wchar_t* title) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  return CreateWindowExW(0, kWindowClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, parameter);
}

void size_window(HWND window, int width, int height) {
  const UINT dpi = dpi_of(window);
  RECT now{};
  GetWindowRect(window, &now);
  const ScreenBox wanted =
      box_around(now.left, now.top, scaled(width, dpi), scaled(height, dpi), frame_of(window, dpi));
  place(window, fit_to_work_area(wanted, work_area_of(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))));
}

void place_as_asked(HWND window, HWND opener, const OpenedWindowFeatures& asked) {
  if (!asked.has_position && !asked.has_size) return;
  // window.open speaks in the page's device-independent pixels, the opener's DPI.
  const UINT dpi = dpi_of(opener);
  OpenedWindowFeatures scaled_asked = asked;
  scaled_asked.left = scaled(asked.left, dpi);
  scaled_asked.top = scaled(asked.top, dpi);
  scaled_asked.width = scaled(asked.width, dpi);
  scaled_asked.height = scaled(asked.height, dpi);
  RECT now{};
  GetWindowRect(window, &now);
  const HMONITOR monitor =
      asked.has_position ? MonitorFromPoint({scaled_asked.left, scaled_asked.top}, MONITOR_DEFAULTTONEAREST)
                         : MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST);
  place(window, place_opened_window(scaled_asked, box_of(now), frame_of(window, dpi_of(window)),
                                    work_area_of(monitor)));
}

// The client area keeps its size in device-independent pixels on the new monitor; WM_SIZE refits the
// browser, and the runtime scales the page itself. Where that does not fit the new monitor's work area, the
// window takes the largest size that does.
void place_at_new_dpi(HWND window, const RECT& suggested) {
  place(window, fit_to_work_area(box_of(suggested),
                                 work_area_of(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST))));
}

void fit_browser(FramedBrowser& window) {
  if (!window.controller || !window.frame || window.minimized) return;
  RECT client{};
  GetClientRect(window.frame, &client);
  window.controller->put_Bounds(client);
}

namespace {

// WebView2 makes the element fill the browser and leaves the window to the host ("The listener of
// ContainsFullScreenElementChanged may resize the WebView in response"): as Microsoft's sample host does, the
// window drops its frame and covers its monitor, and goes back to where and how it was, maximised or not.
void enter_full_screen(FramedBrowser& window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  window.windowed_placement.length = sizeof window.windowed_placement;
  if (!GetWindowPlacement(window.frame, &window.windowed_placement) ||
      !GetMonitorInfoW(MonitorFromWindow(window.frame, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  window.windowed_style = GetWindowLongPtrW(window.frame, GWL_STYLE);
  window.full_screen = true;
  // Not maximised meanwhile either: the placement brings that back.
  SetWindowLongPtrW(window.frame, GWL_STYLE,
                    window.windowed_style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE));
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(window.frame, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

// The window goes back to its place before the full screen, and is maximised again if it was; one the user
// minimised meanwhile stays minimised, and comes back so.
void leave_full_screen(FramedBrowser& window) {
  window.full_screen = false;
  const bool minimized = IsIconic(window.frame) != FALSE;
  const LONG_PTR style = window.windowed_style & ~static_cast<LONG_PTR>(WS_MAXIMIZE | WS_MINIMIZE);
  SetWindowLongPtrW(window.frame, GWL_STYLE, style | (minimized ? WS_MINIMIZE : 0));
  WINDOWPLACEMENT placement = window.windowed_placement;
  const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED;
  if (minimized) {
    if (maximized) placement.flags |= WPF_RESTORETOMAXIMIZED;
    placement.showCmd = SW_SHOWMINIMIZED;
  } else if (maximized) {
    placement.showCmd = SW_SHOWNORMAL;
  }
  SetWindowPlacement(window.frame, &placement);
  SetWindowPos(window.frame, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  // Maximised from its place before, as the user left it.
  if (maximized && !minimized) ShowWindow(window.frame, SW_MAXIMIZE);
}

// The runtime saves work and memory for a hidden browser, and the page is told it is not visible.
void on_size(FramedBrowser& window, WPARAM kind) {
  if (kind == SIZE_MINIMIZED) {
    if (window.controller && !window.minimized) window.controller->put_IsVisible(FALSE);
    window.minimized = true;
    return;
  }
  if (window.minimized && window.controller) window.controller->put_IsVisible(TRUE);
  window.minimized = false;
  fit_browser(window);
}

}  // namespace

void follow_full_screen(FramedBrowser& window) {
  // A new browser's page has nothing in full screen (its browser process ended with the last one's).
  if (window.full_screen) leave_full_screen(window);
  EventRegistrationToken token{};
  const auto changed = make_com<FullScreenChangedHandler>([&window](IUnknown*) {
    BOOL full_screen = FALSE;
    if (!window.web_view || !window.frame ||
        FAILED(window.web_view->get_ContainsFullScreenElement(&full_screen)))
      return;
    if (full_screen && !window.full_screen)
      enter_full_screen(window);
    else if (!full_screen && window.full_screen)
      leave_full_screen(window);
  });
  window.web_view->add_ContainsFullScreenElementChanged(changed.Get(), &token);
}

bool on_frame_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_SIZE:
      on_size(window, wparam);
      return false;
    case WM_MOVE:
    case WM_MOVING:
      // Drop-down lists, pop-ups and window.screenX follow the window.
      if (window.controller) window.controller->NotifyParentWindowPositionChanged();
      return false;
    case WM_SETFOCUS:
      // Keys go to the page, on the first show and after every return to the window.
      if (window.controller) window.controller->MoveFocus(kMoveFocusProgrammatic);
      return false;
    case WM_DPICHANGED:
      place_at_new_dpi(window.frame, *reinterpret_cast<const RECT*>(lparam));
      *result = 0;
      return true;
  }
  return false;
}

}  // namespace lumenfold
