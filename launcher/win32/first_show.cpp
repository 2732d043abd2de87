// Windows only: a window's first show. WebView2 tells of no first paint, so the first load that ends stands
// for it; a page that has not loaded a second after the window was asked to come still gets its window,
// showing what it has. Its browser stays invisible until then.
#include <utility>

#include "framed_browser.h"

namespace lumenfold {

namespace {

constexpr UINT_PTR kShowTimer = 2;
constexpr UINT kShowAtTheLatest = 1000;

// As Microsoft's sample host has it, the browser is made visible in a window that is on screen: the page is
// drawn then, and the browser learns where the window went while it was hidden.
void show_now(FramedBrowser& window) {
  if (window.show == ShowLife::kShown || !window.frame) return;
  KillTimer(window.frame, kShowTimer);
  window.show = ShowLife::kShown;
  ShowWindow(window.frame, SW_SHOW);
  if (window.controller && !window.minimized) {
    window.controller->put_IsVisible(TRUE);
    window.controller->NotifyParentWindowPositionChanged();
  }
  UpdateWindow(window.frame);
  SetFocus(window.frame);
  if (window.on_shown) std::exchange(window.on_shown, nullptr)();
}

}  // namespace

void show_soon(FramedBrowser& window) {
  if (window.show == ShowLife::kLoaded) {
    show_now(window);
  } else if (window.show == ShowLife::kHidden) {
    window.show = ShowLife::kAsked;
    SetTimer(window.frame, kShowTimer, kShowAtTheLatest, nullptr);
  }
}

void page_loaded(FramedBrowser& window) {
  if (window.show == ShowLife::kAsked)
    show_now(window);
  else if (window.show == ShowLife::kHidden)
    window.show = ShowLife::kLoaded;
}

bool on_show_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM, LRESULT* result) {
  if (message != WM_TIMER || wparam != kShowTimer) return false;
  show_now(window);
  *result = 0;
  return true;
}

}  // namespace lumenfold
