// Linux only: the keys a browser tab answers, as WebView2 does on Windows. F5 and Ctrl+R reload, Ctrl+Shift+R
// (and Ctrl+F5) reload without the cache, Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl with the wheel zoom,
// Alt+Left and Alt+Right go back and forward.
#include <gdk/gdkkeysyms.h>

#include <iterator>

#include "browser.h"

namespace lumenfold {

namespace {

// The zoom levels of a browser tab, from 25 % to 500 %.
constexpr double kZoomLevels[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                  1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

// Only the sign of steps counts: one call moves one level, however large the number. A zoom that
// lies between two levels goes to the nearest one on that side, so 1.2 goes up to 1.25 or down to
// 1.1. Past either end nothing matches, and next stays the current zoom.
void zoom(AppWindow& app, int steps) {
  const WebKitApi& webkit = app.browser.webkit;
  auto* view = reinterpret_cast<WebKitWebView*>(app.view);
  const double current = webkit.webkit_web_view_get_zoom_level(view);
  double next = current;
  if (steps > 0) {
    // The table ascends, so the first level above the current one is the nearest; going down needs
    // the reverse walk for the same reason. The 0.001 keeps a zoom that reads back a hair off its
    // level from matching that level again.
    for (double level : kZoomLevels)
      if (level > current + 0.001) {
        next = level;
        break;
      }
  } else {
    for (auto level = std::rbegin(kZoomLevels); level != std::rend(kZoomLevels); ++level)
      if (*level < current - 0.001) {
        next = *level;
        break;
      }
  }
  webkit.webkit_web_view_set_zoom_level(view, next);
}

// Connected to the window, so it runs before GTK passes the key to the focused widget: TRUE keeps
// the key from the page, FALSE lets it through.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& app = *static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app.browser.webkit;
  auto* view = reinterpret_cast<WebKitWebView*>(app.view);
  // The mask drops Caps Lock and Num Lock, which would otherwise break the exact comparison for
  // alt: that one holds only when Alt is the sole modifier.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool control = modifiers & GDK_CONTROL_MASK, shift = modifiers & GDK_SHIFT_MASK,
             alt = modifiers == GDK_MOD1_MASK;
  // With Shift or Caps Lock the key arrives as R; lowered, one comparison serves both.
  const guint key = gdk_keyval_to_lower(event->keyval);
  if ((key == GDK_KEY_F5 && !control && !alt) || (key == GDK_KEY_r && control && !shift && !alt)) {
    webkit.webkit_web_view_reload(view);
  } else if ((key == GDK_KEY_F5 && control) || (key == GDK_KEY_r && control && shift)) {
    webkit.webkit_web_view_reload_bypass_cache(view);
  } else if (control && (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add)) {
    zoom(app, 1);
  } else if (control && (key == GDK_KEY_minus || key == GDK_KEY_underscore || key == GDK_KEY_KP_Subtract)) {
    zoom(app, -1);
  } else if (control && (key == GDK_KEY_0 || key == GDK_KEY_KP_0)) {
    webkit.webkit_web_view_set_zoom_level(view, 1.0);
  } else if ((alt && key == GDK_KEY_Left) || key == GDK_KEY_Back) {
    webkit.webkit_web_view_go_back(view);
  } else if ((alt && key == GDK_KEY_Right) || key == GDK_KEY_Forward) {
    webkit.webkit_web_view_go_forward(view);
  } else {
    return FALSE;
  }
  return TRUE;
}

// Without Ctrl the wheel is left to the view, which scrolls the page. With it the event is
// consumed even when it moves only sideways and zooms nothing.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  auto& app = *static_cast<AppWindow*>(data);
  // A smooth event counts by the sign of delta_y alone, so each one is a full step whatever its
  // size.
  if (event->direction == GDK_SCROLL_UP || (event->direction == GDK_SCROLL_SMOOTH && event->delta_y < 0))
    zoom(app, 1);
  else if (event->direction == GDK_SCROLL_DOWN ||
           (event->direction == GDK_SCROLL_SMOOTH && event->delta_y > 0))
    zoom(app, -1);
  return TRUE;
}

}  // namespace

// Both handlers keep the bare address of app, which must stay valid as long as these widgets can
// emit.
void watch_keys(AppWindow& app) {
  g_signal_connect(app.window, "key-press-event", G_CALLBACK(on_key), &app);
  g_signal_connect(app.view, "scroll-event", G_CALLBACK(on_scroll), &app);
}

}  // namespace lumenfold
