// Linux only: the launcher window on GTK 3 and WebKitGTK.
#include "window.h"

#include <algorithm>
#include <vector>

#include "../os.h"
#include "../paths.h"

namespace lumenfold {

std::string browser_folder(const char* base) {
  return join_path(base, file_name(exe_path()));
}

namespace {

// The launcher's top-level windows that are still on screen.
std::vector<GtkWidget*>& open_windows() {
  static std::vector<GtkWidget*> windows;
  return windows;
}

void forget_window(GtkWidget* window, gpointer) {
  std::vector<GtkWidget*>& windows = open_windows();
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

}  // namespace

void close_every_window() {
  // Each destroy takes its window off the list, and may take others with it.
  while (!open_windows().empty()) gtk_widget_destroy(open_windows().back());
}

void settle_display() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_sync(gdk_display_get_default());
}

GtkBrowserWindow::GtkBrowserWindow(const WebKitApi& webkit) : webkit_(webkit) {
  const std::string data = browser_folder(g_get_user_data_dir());
  const std::string cache = browser_folder(g_get_user_cache_dir());
  GObject* manager = G_OBJECT(g_object_new(webkit.data_manager_type(), "base-data-directory", data.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr));
  context_ = G_OBJECT(g_object_new(webkit.web_context_type(), "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  GObject* settings =
      G_OBJECT(g_object_new(webkit.settings_type(), "enable-developer-extras", FALSE, nullptr));
  // Media may start without a click or key press; the gesture setting alone still keeps sound muted.
  GObject* policies =
      G_OBJECT(g_object_new(webkit.website_policies_type(), "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  GtkWidget* view = GTK_WIDGET(g_object_new(webkit.web_view_type(), "web-context", context_, "settings",
                                            settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  open_windows().push_back(window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(forget_window), nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_container_add(GTK_CONTAINER(window_), view);
  view_ = view;
}

GtkBrowserWindow::~GtkBrowserWindow() {
  if (window_) gtk_widget_destroy(window_);
  settle_display();
  g_object_unref(context_);
}

void GtkBrowserWindow::set_title(const std::string& title) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void GtkBrowserWindow::set_size(int width, int height) {
  if (!window_) return;
  if (shown_) {
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    return;
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  shown_ = true;
}

void GtkBrowserWindow::navigate(const std::string& url) {
  if (window_) webkit_.load_uri(reinterpret_cast<WebKitWebView*>(view_), url.c_str());
}

void GtkBrowserWindow::run() {
  if (window_) gtk_main();
}

void GtkBrowserWindow::on_destroy(GtkWidget*, gpointer self) {
  static_cast<GtkBrowserWindow*>(self)->window_ = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace lumenfold
