// Linux only: the launcher window and the browser session on GTK 3 and WebKitGTK.
#include "window.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "../os.h"
#include "../paths.h"
#include "../texts.h"

namespace lumenfold {

namespace {

// The browser sessions that exist: each keeps the list of its windows.
std::vector<Browser*>& sessions() {
  static std::vector<Browser*> browsers;
  return browsers;
}

// The largest content size up to width x height that fits the work area of window's monitor. The window
// manager's frame is not known before the window is mapped; it keeps a frame on screen itself.
ScreenBox fitted_size(GtkWindow* window, int width, int height) {
  const ScreenBox work = work_area_of(window);
  return fit_to_work_area({work.x, work.y, width, height}, work);
}

void fit_default_size(GtkWindow* window, int width, int height) {
  const ScreenBox fitted = fitted_size(window, width, height);
  gtk_window_set_default_size(window, fitted.width, fitted.height);
}

// The start is over once the first page has loaded: the heap that GTK's and the engine's set-up took and
// freed goes back to the system rather than staying with the launcher for the whole run.
void on_first_page_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_page_loaded), nullptr);
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace

namespace {

ScreenBox work_area_of(GdkDisplay* display, GdkMonitor* monitor) {
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {0, 0, 1 << 20, 1 << 20};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

}  // namespace

ScreenBox work_area_of(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* shown = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return work_area_of(display, shown ? gdk_display_get_monitor_at_window(display, shown)
                                     : gdk_display_get_primary_monitor(display));
}

ScreenBox work_area_at(const GdkPoint& point) {
  GdkDisplay* display = gdk_display_get_default();
  return work_area_of(display, gdk_display_get_monitor_at_point(display, point.x, point.y));
}

bool has_render_node() {
  // Asked before GTK starts and again by each browser session: one look, so that both settings agree.
  static const bool found = [] {
    GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
    if (!dri) return false;
    bool any = false;
    while (const char* name = g_dir_read_name(dri))
      if (g_str_has_prefix(name, "renderD")) any = true;
    g_dir_close(dri);
    return any;
  }();
  return found;
}

std::string browser_folder(const char* base) {
  return join_path(base, file_name(exe_path()));
}

void make_private_folder(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  chmod(folder.c_str(), 0700);
}

void close_every_window() {
  for (Browser* browser : std::vector<Browser*>(sessions())) browser->destroy_every_window();
}

void settle_display() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_sync(gdk_display_get_default());
}

Browser::Browser(const WebKitApi& webkit, System& system, bool warm) : webkit(webkit), system(system) {
  sessions().push_back(this);
  // Each app its own profile and cache, inside the launcher's folders.
  const std::string data = app_profile_folder(browser_folder(g_get_user_data_dir()), exe_dir());
  const std::string cache = app_profile_folder(browser_folder(g_get_user_cache_dir()), exe_dir());
  GObject* manager =
      G_OBJECT(g_object_new(webkit.webkit_website_data_manager_get_type(), "base-data-directory",
                            data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context =
      G_OBJECT(g_object_new(webkit.webkit_web_context_get_type(), "website-data-manager", manager, nullptr));
  // Cookies are kept between runs, as the rest of the profile is: "stay signed in" stays. The profile is the
  // user's alone, whatever modes its folders were left with (the engine makes them 0755 by itself), and so is
  // the cookie store, which the engine writes with the process's umask.
  make_private_folder(parent_directory(data));
  make_private_folder(data);
  make_private_folder(cache);
  cookie_store = join_path(data, "cookies.sqlite");
  chmod(cookie_store.c_str(), 0600);
  webkit.webkit_cookie_manager_set_persistent_storage(
      webkit.webkit_website_data_manager_get_cookie_manager(
          reinterpret_cast<WebKitWebsiteDataManager*>(manager)),
      cookie_store.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);
  // Camera and microphone requests reach the user's prompt, as in a browser.
  settings_ = G_OBJECT(g_object_new(webkit.webkit_settings_get_type(), "enable-developer-extras", FALSE,
                                    "enable-media-stream", TRUE, nullptr));
  if (!has_render_node())
    g_object_set(settings_, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                 nullptr);
  // Media may start without a click or key press; the gesture setting alone still keeps sound muted.
  policies_ = G_OBJECT(
      g_object_new(webkit.webkit_website_policies_get_type(), "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  content_manager = G_OBJECT(webkit.webkit_user_content_manager_new());
  start_cookie_rules(cache);
  watch_downloads(*this);
  gdk_event_handler_set(count_gestures, this, nullptr);
  if (warm) {
    warm_view_ = GTK_WIDGET(g_object_new(webkit.webkit_web_view_get_type(), "web-context", context,
                                         "settings", settings_, "website-policies", policies_,
                                         "user-content-manager", content_manager, nullptr));
    g_object_ref_sink(warm_view_);
    webkit.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(warm_view_), "about:blank");
  }
}

Browser::~Browser() {
  sessions().erase(std::remove(sessions().begin(), sessions().end(), this), sessions().end());
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  stop_downloads(*this);
  // Windows still open go with the session.
  destroy_every_window();
  if (warm_view_) {
    gtk_widget_destroy(warm_view_);
    g_object_unref(warm_view_);
  }
  stop_cookie_rules();
  g_object_unref(content_manager);
  g_object_unref(policies_);
  g_object_unref(settings_);
  g_object_unref(context);
  // A cookie store that the engine made during this run is the user's alone from now on too.
  chmod(cookie_store.c_str(), 0600);
}

GtkWidget* Browser::main_view() {
  if (warm_view_)
    return webkit.webkit_web_view_new_with_related_view(reinterpret_cast<WebKitWebView*>(warm_view_));
  return GTK_WIDGET(g_object_new(webkit.webkit_web_view_get_type(), "web-context", context, "settings",
                                 settings_, "website-policies", policies_, "user-content-manager",
                                 content_manager, nullptr));
}

AppWindow& Browser::frame(GtkWidget* view, bool main) {
  auto* app = new AppWindow{*this, main};
  app->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app->window), kProductName);
  fit_default_size(GTK_WINDOW(app->window), kWindowWidth, kWindowHeight);
  app->overlay = gtk_overlay_new();
  app->view = view;
  gtk_container_add(GTK_CONTAINER(app->overlay), view);
  gtk_container_add(GTK_CONTAINER(app->window), app->overlay);
  windows.push_back(app);
  g_signal_connect(app->window, "destroy", G_CALLBACK(on_window_destroyed), app);
  watch_new_windows(*app);
  watch_printing(*app);
  watch_find_keys(*app);
  watch_keys(*app);
  watch_permissions(*app);
  watch_closing(*app);
  return *app;
}

AppWindow* Browser::window_showing(GtkWidget* view) {
  for (AppWindow* app : windows)
    if (app->view == view) return app;
  for (AppWindow* app : windows)
    if (app->main) return app;
  return nullptr;
}

// Every event of the process passes here on its way to GTK; the engine's own handling of a click (its
// gestures) comes after, so the count is right when it asks for a new window.
void Browser::count_gestures(GdkEvent* event, gpointer browser) {
  const GdkEventType type = event->type;
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
    ++static_cast<Browser*>(browser)->gesture;
  gtk_main_do_event(event);
}

void Browser::on_window_destroyed(GtkWidget*, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  Browser& browser = app->browser;
  if (app->notice_timer) g_source_remove(app->notice_timer);
  if (app->first_frame_wait) g_source_remove(app->first_frame_wait);
  browser.windows.erase(std::remove(browser.windows.begin(), browser.windows.end(), app),
                        browser.windows.end());
  // A page that waited for the cookie rules has nowhere to load any more.
  if (browser.waiting_view_ == app->view) browser.waiting_view_ = nullptr;
  const bool main = app->main;
  delete app;
  // The main window's end is the end of the run: every window of the app goes with it.
  if (main) browser.destroy_every_window();
  ask_next_window(browser);
}

void Browser::destroy_every_window() {
  // No page is asked any more.
  closing_app = false;
  while (!windows.empty()) gtk_widget_destroy(windows.back()->window);
}

GtkBrowserWindow::GtkBrowserWindow(const WebKitApi& webkit, System& system, bool warm)
    : browser_(std::make_unique<Browser>(webkit, system, warm)) {
  AppWindow& main = browser_->frame(browser_->main_view(), true);
  window_ = main.window;
  view_ = main.view;
  g_signal_connect(window_, "destroy", G_CALLBACK(on_main_destroyed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_first_page_loaded), nullptr);
}

GtkBrowserWindow::~GtkBrowserWindow() {
  if (window_) gtk_widget_destroy(window_);
  browser_.reset();
  settle_display();
}

void GtkBrowserWindow::set_title(const std::string& title) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void GtkBrowserWindow::set_size(int width, int height) {
  if (!window_) return;
  if (shown_) {
    const ScreenBox fitted = fitted_size(GTK_WINDOW(window_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), fitted.width, fitted.height);
    return;
  }
  fit_default_size(GTK_WINDOW(window_), width, height);
  shown_ = true;
  AppWindow* main = browser_->window_showing(view_);
  if (main) show_first_time(*main);
}

void GtkBrowserWindow::navigate(const std::string& url) {
  browser_->app_address = url;
  if (window_) browser_->load_app_page(view_, url);
}

void GtkBrowserWindow::run(const std::function<void()>& tick) {
  if (!window_) return;
  const guint timer = g_timeout_add(
      kTickMilliseconds,
      [](gpointer tick) -> gboolean {
        (*static_cast<const std::function<void()>*>(tick))();
        return G_SOURCE_CONTINUE;
      },
      const_cast<std::function<void()>*>(&tick));
  gtk_main();
  g_source_remove(timer);
}

// gtk_window_present also deiconifies and raises the window where the window manager allows it. A window
// still waiting off screen for its page's first frame is presented as it comes on screen.
void GtkBrowserWindow::present(const std::string& activation_token) {
  AppWindow* main = window_ ? browser_->window_showing(view_) : nullptr;
  if (main) present_window(*main, activation_token);
}

void GtkBrowserWindow::when_shown(std::function<void()> shown) {
  AppWindow* main = window_ ? browser_->window_showing(view_) : nullptr;
  if (main) main->on_shown = std::move(shown);
}

void GtkBrowserWindow::clear_notice() {
  if (notice_) gtk_widget_destroy(notice_);
  notice_ = nullptr;
}

// A bar across the top of the page that stays until its button is pressed or another notice takes its
// place.
void GtkBrowserWindow::show_notice(const std::string& text, const char* action, std::function<void()> act) {
  clear_notice();
  if (!window_) return;
  AppWindow* main = browser_->window_showing(view_);
  if (!main) return;
  notice_action_ = std::move(act);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "app-notification");
  gtk_widget_set_halign(bar, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar, 12);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_box_pack_start(GTK_BOX(bar), label, FALSE, FALSE, 0);
  GtkWidget* button = gtk_button_new_with_mnemonic(action);
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* window = static_cast<GtkBrowserWindow*>(self);
                     // The notice goes first: what the button does may put up another one.
                     const std::function<void()> act = std::move(window->notice_action_);
                     window->clear_notice();
                     if (act) act();
                   }),
                   this);
  gtk_box_pack_end(GTK_BOX(bar), button, FALSE, FALSE, 0);
  // An alert, which assistive technology reads out as it appears; the keyboard goes to its button, so that
  // Return or Space does what it offers.
  atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_ALERT);
  gtk_overlay_add_overlay(GTK_OVERLAY(main->overlay), bar);
  gtk_widget_show_all(bar);
  gtk_widget_grab_focus(button);
  notice_ = bar;
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* bar, gpointer self) {
                     auto* window = static_cast<GtkBrowserWindow*>(self);
                     if (window->notice_ == bar) window->notice_ = nullptr;
                   }),
                   this);
}

void GtkBrowserWindow::on_main_destroyed(GtkWidget*, gpointer self) {
  static_cast<GtkBrowserWindow*>(self)->window_ = nullptr;
  static_cast<GtkBrowserWindow*>(self)->notice_ = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace lumenfold
