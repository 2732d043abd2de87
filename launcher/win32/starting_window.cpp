// Windows only: the starting window, plain Win32: two static controls and a painted busy bar. The executable
// has no manifest, so the common controls' marquee progress bar (version 6 only) is not there to use.
#include "starting_window.h"

#include "../texts.h"
#include "dpi.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

// Registration and creation in show both use this name, so the two stay in step.
constexpr wchar_t kWindowClass[] = L"LumenfoldStarting";
constexpr UINT_PTR kBusyTimer = 1;
constexpr UINT kBusyStepMilliseconds = 40;
// One sweep of the busy bar is 60 steps of 40 ms, 2.4 seconds when the timer keeps up; step_ stays
// within 0 to 59.
constexpr int kSteps = 60;
// Device-independent sizes.
constexpr int kWidth = 360;
constexpr int kHeight = 150;

// MulDiv rounds to the nearest pixel, and 96 dpi leaves a length as it is: at 144 dpi 36 becomes
// 54, at 120 dpi 150 becomes 188.
int scaled(int length, UINT dpi) {
  return MulDiv(length, static_cast<int>(dpi), 96);
}

}  // namespace

// Goes through drop, so the object's end does not run on_close_ or count as a cancel.
StartingWindow::~StartingWindow() {
  drop();
}

void StartingWindow::show() {
  if (window_) {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
    return;
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  // A dialog's face, as the static controls draw their own.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  // On a second show the class exists already and this call fails; the result is ignored, since
  // the creation below finds the class either way.
  RegisterClassExW(&window_class);
  // The last argument reaches window_proc in WM_NCCREATE. The size is still unscaled because the
  // dpi is asked of the window itself; without WS_VISIBLE the correction below is not seen.
  window_ = CreateWindowExW(0, kWindowClass, widen(kProductName).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, instance, this);
  if (!window_) return;
  const UINT dpi = dpi_of(window_);
  // Centred in the work area of the monitor it came on.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  const int width = scaled(kWidth, dpi), height = scaled(kHeight, dpi);
  SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  LOGFONTW face{};
  // Negative, so GDI takes it as the height of the characters rather than of the whole cell.
  face.lfHeight = -scaled(20, dpi);
  face.lfWeight = FW_BOLD;
  lstrcpyW(face.lfFaceName, L"Segoe UI");
  title_font_ = CreateFontIndirectW(&face);
  RECT client{};
  GetClientRect(window_, &client);
  const int margin = scaled(16, dpi);
  const HWND title = CreateWindowExW(
      0, L"STATIC", widen(kProductName).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, margin, margin,
      client.right - 2 * margin, scaled(30, dpi), window_, nullptr, instance, nullptr);
  const HWND text =
      CreateWindowExW(0, L"STATIC", widen(kStartingText).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, margin,
                      margin + scaled(36, dpi), client.right - 2 * margin, scaled(20, dpi), window_, nullptr,
                      instance, nullptr);
  if (title_font_) SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(title_font_), FALSE);
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  // Without a callback the ticks arrive in window_proc as WM_TIMER; the timer ends with its
  // window.
  SetTimer(window_, kBusyTimer, kBusyStepMilliseconds, nullptr);
  ShowWindow(window_, SW_SHOW);
  // Paints at once, before the caller gets round to its message loop.
  UpdateWindow(window_);
  SetForegroundWindow(window_);
}

void StartingWindow::drop() {
  // Forgotten first, so nothing that runs during the destruction can call it.
  on_close_ = nullptr;
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
  // Deleted after the window, because the title control draws with the font and does not own it.
  if (title_font_) DeleteObject(title_font_);
  title_font_ = nullptr;
}

// A block that slides along a track under the text, as an indeterminate progress bar does.
void StartingWindow::paint(HWND window) {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const UINT dpi = dpi_of(window);
  const int margin = scaled(32, dpi);
  RECT track{client.left + margin, client.bottom - scaled(36, dpi), client.right - margin,
             client.bottom - scaled(30, dpi)};
  FillRect(dc, &track, GetSysColorBrush(COLOR_WINDOW));
  const int length = track.right - track.left;
  const int block = length / 4;
  // Runs from one block left of the track to just short of its right end. For a track of 200 the
  // block is 50: step 0 gives -50, step 30 gives 75, step 59 gives 195, each from track.left.
  const int start = track.left - block + (length + block) * step_ / kSteps;
  RECT moving{start < track.left ? track.left : start, track.top,
              start + block > track.right ? track.right : start + block, track.bottom};
  // At step 0 the block lies wholly outside the track, and the clipped rectangle is empty.
  if (moving.right > moving.left) FillRect(dc, &moving, GetSysColorBrush(COLOR_HIGHLIGHT));
  EndPaint(window, &paint);
}

LRESULT CALLBACK StartingWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* self = reinterpret_cast<StartingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE has stored the object get the default handling.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_TIMER:
      if (wparam == kBusyTimer) {
        self->step_ = (self->step_ + 1) % kSteps;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case WM_PAINT:
      self->paint(window);
      return 0;
    case WM_CLOSE:
      // The user's cancel: the wait for the host ends at its next pause.
      self->cancelled_ = true;
      // Moved out before the call, so it runs at most once, and a drop from inside it does not
      // destroy the function that is running.
      if (const std::function<void()> closed = std::exchange(self->on_close_, nullptr)) closed();
      self->drop();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      // Keeps up() true to the facts however the window was destroyed, and drop from destroying it
      // twice.
      if (self->window_ == window) self->window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace lumenfold
