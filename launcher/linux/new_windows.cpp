// Linux only: new windows and addresses outside the app. A request for a new window (a link's target,
// window.open, "Open Link in New Window") for a page of the app opens another launcher window on the same
// session, which window.open returns; any other address goes to the program the user has for it, and the
// app's window stays where it was. A link the user follows to another site does the same.
#include <gio/gio.h>

#include "../addresses.h"
#include "../texts.h"
#include "browser.h"

namespace lumenfold {

namespace {

const char* request_address(const WebKitApi& webkit, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit.webkit_navigation_action_get_request(action);
  const char* address = request ? webkit.webkit_uri_request_get_uri(request) : nullptr;
  return address ? address : "";
}

// The size and position that window.open asked for, fitted to the work area. The engine gives 0 for what was
// not asked, so a window asked for at exactly 0, 0 goes where the window manager puts it.
void on_ready_to_show(GtkWidget* view, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app->browser.webkit;
  GtkWindow* window = GTK_WINDOW(app->window);
  GdkRectangle geometry{};
  WebKitWindowProperties* properties =
      webkit.webkit_web_view_get_window_properties(reinterpret_cast<WebKitWebView*>(view));
  if (properties) webkit.webkit_window_properties_get_geometry(properties, &geometry);
  OpenedWindowFeatures asked;
  asked.has_position = geometry.x != 0 || geometry.y != 0;
  asked.left = geometry.x;
  asked.top = geometry.y;
  asked.has_size = geometry.width > 0 && geometry.height > 0;
  asked.width = geometry.width;
  asked.height = geometry.height;
  if (asked.has_position || asked.has_size) {
    const ScreenBox work = work_area_of(window);
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    const ScreenBox placed = place_opened_window(asked, {work.x, work.y, width, height}, FrameInsets{}, work);
    gtk_window_set_default_size(window, placed.width, placed.height);
    if (asked.has_position) gtk_window_move(window, placed.x, placed.y);
  }
  gtk_widget_show_all(app->window);
  gtk_window_present(window);
}

// The engine asks for a view to put the new window's page in; null refuses it.
GtkWidget* on_create(GtkWidget* view, WebKitNavigationAction* action, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  Browser& browser = app->browser;
  const std::string address = request_address(browser.webkit, action);
  const Destination destination = destination_of(address, browser.app_address);
  if (destination != Destination::kApp) {
    open_outside(address, destination, GTK_WINDOW(app->window));
    return nullptr;
  }
  // The related view shares the opener's process, so window.open returns a window the page can script.
  GtkWidget* second =
      browser.webkit.webkit_web_view_new_with_related_view(reinterpret_cast<WebKitWebView*>(view));
  AppWindow& opened = browser.frame(second, false);
  g_signal_connect(second, "ready-to-show", G_CALLBACK(on_ready_to_show), &opened);
  return second;
}

// A link the user follows to another site or program leaves the app where it is. Navigations the user did not
// start (redirects, scripts, frames) stay with the engine.
gboolean on_decide_policy(GtkWidget*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app->browser.webkit;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit.webkit_navigation_policy_decision_get_navigation_action(
      reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
  if (!action || !webkit.webkit_navigation_action_is_user_gesture(action)) return FALSE;
  const std::string address = request_address(webkit, action);
  const Destination destination = destination_of(address, app->browser.app_address);
  if (destination == Destination::kApp || destination == Destination::kNowhere) return FALSE;
  webkit.webkit_policy_decision_ignore(decision);
  open_outside(address, destination, GTK_WINDOW(app->window));
  return TRUE;
}

// window.close(): a window the app opened closes; the main window stays until the user closes it.
void on_close(GtkWidget*, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  if (!app->main) gtk_widget_destroy(app->window);
}

void launch(const std::string& address) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace

void watch_new_windows(AppWindow& app) {
  g_signal_connect(app.view, "create", G_CALLBACK(on_create), &app);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "close", G_CALLBACK(on_close), &app);
}

void open_outside(const std::string& address, Destination destination, GtkWindow* parent) {
  switch (destination) {
    case Destination::kBrowser:
    case Destination::kMailProgram:
      launch(address);
      break;
    case Destination::kAskFirst: {
      gchar* question = g_strdup_printf(kBrowserTexts.open_elsewhere_question, address.c_str());
      ask(parent, question, kBrowserTexts.cancel, kBrowserTexts.open_elsewhere, [address](bool yes) {
        if (yes) launch(address);
      });
      g_free(question);
      break;
    }
    case Destination::kApp:
    case Destination::kNowhere:
      break;
  }
}

}  // namespace lumenfold
