// Linux only: a window's first show. The page's first frame comes on screen with the window, never a blank
// window before it. On X11 the window is first mapped where no screen is, as a window the window manager
// leaves alone: the page sees itself shown and paints, and nobody sees the window blank meanwhile. Once the
// first frame is painted, or after kFirstFrameWaitMilliseconds, the window comes on screen as a new window,
// placed by the window manager (or where window.open asked) and focused, with that frame in it from the
// moment it maps. The root window's origin is the top left of every monitor, so negative coordinates lie off
// all of them. A Wayland compositor shows a window once the window has committed its first picture, and
// places it itself: there the window is shown with its drawing held (GDK's frozen updates) while the page,
// which sees itself shown, paints; once the page's first frame has come, or after the same wait, the window
// draws and so appears.
#include <X11/Xutil.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <utility>

#include "browser.h"

namespace lumenfold {

namespace {

// How long a window waits off screen for its page's first frame before it shows anyway with what it has.
constexpr guint kFirstFrameWaitMilliseconds = 1000;
constexpr int kOffScreen = 1 << 13;
// The window's data that names its AppWindow while its drawing is held (Wayland).
constexpr char kHeldAppKey[] = "lumenfold-held";

void wait_for_first_frame(AppWindow& app, guint milliseconds) {
  if (app.first_frame_wait) g_source_remove(app.first_frame_wait);
  app.first_frame_wait = g_timeout_add(
      milliseconds,
      [](gpointer data) {
        auto* app = static_cast<AppWindow*>(data);
        app->first_frame_wait = 0;
        show_on_screen(*app);
        return G_SOURCE_REMOVE;
      },
      &app);
}

gboolean on_first_draw_on_screen(GtkWidget* toplevel, cairo_t*, gpointer) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), None);
  g_signal_handlers_disconnect_by_func(toplevel, reinterpret_cast<gpointer>(on_first_draw_on_screen),
                                       nullptr);
  return FALSE;
}

// Cairo's 24-bit pixels as the X server takes them from this process: a 24-bit true-colour visual.
bool takes_cairo_pixels(GdkVisual* visual) {
  guint32 red = 0, green = 0, blue = 0;
  gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
  gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
  gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
  return gdk_visual_get_depth(visual) == 24 && red == 0xff0000 && green == 0xff00 && blue == 0xff;
}

// Sends the pixels as a plain image into a new pixmap that becomes the window's background. Cairo's own
// upload of a picture this size would keep a shared-memory segment of its size for the rest of the run.
void set_background(GdkWindow* window, cairo_surface_t* contents) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window xid = GDK_WINDOW_XID(window);
  const int width = cairo_image_surface_get_width(contents);
  const int height = cairo_image_surface_get_height(contents);
  XImage* image = XCreateImage(display, GDK_VISUAL_XVISUAL(gdk_window_get_visual(window)), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(contents)), width, height,
                               32, cairo_image_surface_get_stride(contents));
  if (!image) return;
  image->byte_order = G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
  const Pixmap pixmap = XCreatePixmap(display, xid, width, height, 24);
  GC painter = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, painter, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, painter);
  // The window holds the server's reference to the pixmap from here on.
  XSetWindowBackgroundPixmap(display, xid, pixmap);
  XFreePixmap(display, pixmap);
  image->data = nullptr;  // cairo's
  XDestroyImage(image);
}

// The X server fills a window that maps with its background before the window's program has drawn anything:
// the window's present contents as that background put the page on screen with the window, however long the
// launcher then takes to draw. Taken while the window is still shown: a hidden one draws nothing. The
// window's first draw on screen puts the usual background back.
void show_contents_as_background(GtkWidget* toplevel) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  // A window of another visual (an alpha channel) keeps the usual background.
  if (!takes_cairo_pixels(gdk_window_get_visual(window))) return;
  // In the window's own pixels: a scaled display has more of them than GTK's units.
  const int scale = gdk_window_get_scale_factor(window);
  cairo_surface_t* contents =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(toplevel) * scale,
                                 gtk_widget_get_allocated_height(toplevel) * scale);
  cairo_surface_set_device_scale(contents, scale, scale);
  if (cairo_surface_status(contents) == CAIRO_STATUS_SUCCESS) {
    cairo_t* painter = cairo_create(contents);
    gtk_widget_draw(toplevel, painter);
    cairo_destroy(painter);
    cairo_surface_flush(contents);
    set_background(window, contents);
    g_signal_connect_after(toplevel, "draw", G_CALLBACK(on_first_draw_on_screen), nullptr);
  }
  cairo_surface_destroy(contents);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && app->off_screen) app->document_arrived = true;
}

// Once the page's document has arrived, the engine paints nothing until the page has something to show: the
// view's next draw is the page's first frame.
gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  if (app->off_screen && app->document_arrived) wait_for_first_frame(*app, 0);
  return FALSE;
}

void shown(AppWindow& app) {
  if (app.on_shown) std::exchange(app.on_shown, nullptr)();
}

// On Wayland the held window draws nothing, the page's view included: once the page's document has arrived,
// the engine's first request to draw the view is the page's first frame, which the view has then.
void on_held_window_invalidated(GdkWindow* window, cairo_region_t* region) {
  auto* app = static_cast<AppWindow*>(g_object_get_data(G_OBJECT(window), kHeldAppKey));
  if (!app || !app->off_screen || !app->document_arrived) return;
  GtkAllocation view{};
  gtk_widget_get_allocation(app->view, &view);
  const cairo_rectangle_int_t area{view.x, view.y, view.width, view.height};
  if (cairo_region_contains_rectangle(region, &area) != CAIRO_REGION_OVERLAP_OUT)
    wait_for_first_frame(*app, 0);
}

// Shows the window, which nobody sees yet, and waits for its page's first frame, or for the longest wait.
void show_unseen(AppWindow& app) {
  gtk_widget_show_all(app.window);
  app.off_screen = true;
  wait_for_first_frame(app, kFirstFrameWaitMilliseconds);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
}

void hold_until_first_frame(AppWindow& app) {
  gtk_widget_realize(app.window);
  GdkWindow* window = gtk_widget_get_window(app.window);
  g_object_set_data(G_OBJECT(window), kHeldAppKey, &app);
  gdk_window_set_invalidate_handler(window, on_held_window_invalidated);
  gdk_window_freeze_updates(window);
  show_unseen(app);
}

}  // namespace

void show_first_time(AppWindow& app, const GdkPoint* position) {
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(app.window))) {
    hold_until_first_frame(app);
    return;
  }
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(app.window))) {
    if (position) gtk_window_move(GTK_WINDOW(app.window), position->x, position->y);
    gtk_widget_show_all(app.window);
    gtk_window_present(GTK_WINDOW(app.window));
    shown(app);
    return;
  }
  gtk_widget_realize(app.window);
  GdkWindow* window = gtk_widget_get_window(app.window);
  app.placed_as_asked = position != nullptr;
  if (position) {
    app.placed_x = position->x;
    app.placed_y = position->y;
  } else {
    gdk_window_get_position(window, &app.placed_x, &app.placed_y);
  }
  gdk_window_set_override_redirect(window, TRUE);
  gdk_window_move(window, -kOffScreen, -kOffScreen);
  show_unseen(app);
  g_signal_connect_after(app.view, "draw", G_CALLBACK(on_view_drawn), &app);
}

// A Wayland compositor raises a window only for a valid activation token, and an X11 window manager that
// prevents focus stealing weighs the time in the startup id against the user's last input elsewhere. GTK
// hands the display's startup notification id to the compositor at the window's next focus request on
// Wayland, and on X11 takes the window's startup id and its time.
void present_with_token(GtkWindow* window, const std::string& activation_token) {
  if (!activation_token.empty()) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GDK_IS_WAYLAND_DISPLAY(display))
      gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
    else
      gtk_window_set_startup_id(window, activation_token.c_str());
  }
  gtk_window_present(window);
}

void present_window(AppWindow& app, const std::string& activation_token) {
  if (app.off_screen) {
    app.activation_token = activation_token;
    return;
  }
  present_with_token(GTK_WINDOW(app.window), activation_token);
}

void show_on_screen(AppWindow& app) {
  if (!app.off_screen) return;
  app.off_screen = false;
  if (app.first_frame_wait) g_source_remove(app.first_frame_wait);
  app.first_frame_wait = 0;
  GdkWindow* window = gtk_widget_get_window(app.window);
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(app.window))) {
    gdk_window_set_invalidate_handler(window, nullptr);
    g_object_set_data(G_OBJECT(window), kHeldAppKey, nullptr);
    gdk_window_thaw_updates(window);
  } else {
    show_contents_as_background(app.window);
    gtk_widget_hide(app.window);
    gdk_window_set_override_redirect(window, FALSE);
    gdk_window_move(window, app.placed_x, app.placed_y);
    // A chosen place is told to the window manager as the user's (USPosition), which it keeps; else it
    // places a new window itself.
    if (app.placed_as_asked) {
      GdkGeometry unused{};
      gtk_window_set_geometry_hints(GTK_WINDOW(app.window), nullptr, &unused, GDK_HINT_USER_POS);
      gtk_window_move(GTK_WINDOW(app.window), app.placed_x, app.placed_y);
    }
    gtk_widget_show(app.window);
  }
  present_with_token(GTK_WINDOW(app.window), std::exchange(app.activation_token, std::string()));
  shown(app);
}

}  // namespace lumenfold
