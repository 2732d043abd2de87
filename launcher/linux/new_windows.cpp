// Linux only: new windows and addresses outside the app, gathered here and decided by navigation_verdict. A
// request for a new window (a link's target, window.open, "Open Link in New Window") for a page of the app
// opens another launcher window on the same session, which window.open returns; any other address goes to the
// program the user has for it, and the app's window stays where it was. A link the user follows to another
// site does the same, and so does the context menu's "Open Link". A page that sends its window to a listener
// of this machine that is not the user's own is stopped, and the window says why.
#include <gio/gio.h>

#include "../discovery.h"
#include "../navigation.h"
#include "../texts.h"
#include "browser.h"

namespace lumenfold {

namespace {

const char* request_address(const WebKitApi& webkit, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit.webkit_navigation_action_get_request(action);
  const char* address = request ? webkit.webkit_uri_request_get_uri(request) : nullptr;
  return address ? address : "";
}

Verdict verdict_for(AppWindow& app, Request request, const std::string& address, bool by_user) {
  return navigation_verdict({request, address, app.browser.app_address, by_user,
                             app.browser.gesture_that_opened == app.browser.gesture},
                            [&app](int port, LoopbackName name) {
                              return app.browser.system.loopback_listener_answers(port, name);
                            });
}

// The size and position that window.open asked for, the rest a step from the opener, fitted to the work
// area. The engine gives 0 for what was not asked, so a window asked for at exactly 0, 0 goes there too.
// (A Wayland compositor places windows itself: there only the size counts.)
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
  // The monitor of the place asked for, else the opener's: the new window, not yet on screen, has none.
  const ScreenBox work = asked.has_position ? work_area_at({asked.left, asked.top}) : app->opener_work_area;
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  const ScreenBox opener{app->opener_position.x, app->opener_position.y, 0, 0};
  const ScreenBox placed =
      place_opened_window(asked, cascaded_from(opener, width, height), FrameInsets{}, work);
  gtk_window_set_default_size(window, placed.width, placed.height);
  const GdkPoint position{placed.x, placed.y};
  show_first_time(*app, &position);
}

// A new window of the launcher for a page of the app; related to the opener's view, so that it shares its
// process and window.open can return it.
AppWindow& open_app_window(AppWindow& opener) {
  Browser& browser = opener.browser;
  GtkWidget* second =
      browser.webkit.webkit_web_view_new_with_related_view(reinterpret_cast<WebKitWebView*>(opener.view));
  AppWindow& opened = browser.frame(second, false);
  gtk_window_get_position(GTK_WINDOW(opener.window), &opened.opener_position.x, &opened.opener_position.y);
  opened.opener_work_area = work_area_of(GTK_WINDOW(opener.window));
  g_signal_connect(second, "ready-to-show", G_CALLBACK(on_ready_to_show), &opened);
  return opened;
}

// The engine asks for a view to put the new window's page in; null refuses it.
GtkWidget* on_create(GtkWidget*, WebKitNavigationAction* action, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app->browser.webkit;
  const std::string address = request_address(webkit, action);
  const Verdict verdict = verdict_for(*app, Request::kNewWindow, address,
                                      webkit.webkit_navigation_action_is_user_gesture(action));
  if (verdict.action == Action::kIgnore) return nullptr;
  app->browser.gesture_that_opened = app->browser.gesture;
  if (verdict.action == Action::kOpenOutside) {
    open_outside(address, verdict.destination, *app);
    return nullptr;
  }
  return open_app_window(*app).view;
}

// Every load of the window's own, the page's and the user's alike, in the main frame and in frames.
gboolean on_decide_policy(GtkWidget*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app->browser.webkit;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit.webkit_navigation_policy_decision_get_navigation_action(
      reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
  if (!action) return FALSE;
  const std::string address = request_address(webkit, action);
  // A redirect carries the gesture of the navigation it continues, but the server chose where it goes: an
  // app's sign-in through its identity provider stays in the window.
  const bool by_user = webkit.webkit_navigation_action_is_user_gesture(action) &&
                       !webkit.webkit_navigation_action_is_redirect(action);
  const Verdict verdict = verdict_for(*app, Request::kNavigate, address, by_user);
  if (verdict.action == Action::kLoad) return FALSE;
  webkit.webkit_policy_decision_ignore(decision);
  if (verdict.action == Action::kOpenOutside) open_outside(address, verdict.destination, *app);
  if (verdict.action == Action::kRefuseForeign) {
    gchar* text = g_strdup_printf(kBrowserTexts.foreign_listener, origin_of(address).c_str());
    show_corner_notice(*app, text);
    g_free(text);
  }
  return TRUE;
}

// window.close(): a window the app opened closes; the main window stays until the user closes it, unless the
// user's own close is what asked the page.
void on_close(GtkWidget*, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  if (!app->main || app->closing) gtk_widget_destroy(app->window);
}

// The context menu's items that open a link, on the rules of a click.
struct LinkChoice {
  AppWindow* app;
  std::string address;
  bool new_window;
};

void on_link_chosen(GSimpleAction*, GVariant*, gpointer data) {
  const auto* choice = static_cast<const LinkChoice*>(data);
  AppWindow& app = *choice->app;
  const Verdict verdict =
      verdict_for(app, choice->new_window ? Request::kNewWindow : Request::kOpenLink, choice->address, true);
  if (verdict.action == Action::kOpenOutside) {
    open_outside(choice->address, verdict.destination, app);
  } else if (verdict.action == Action::kLoad && choice->new_window) {
    AppWindow& opened = open_app_window(app);
    app.browser.webkit.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(opened.view),
                                                choice->address.c_str());
    on_ready_to_show(nullptr, &opened);
  } else if (verdict.action == Action::kLoad) {
    app.browser.webkit.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(app.view),
                                                choice->address.c_str());
  }
}

void replace_link_item(AppWindow& app, WebKitContextMenu* menu, guint position, const std::string& address,
                       bool new_window) {
  const WebKitApi& webkit = app.browser.webkit;
  GSimpleAction* action = g_simple_action_new(new_window ? "open-link-in-new-window" : "open-link", nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_link_chosen), new LinkChoice{&app, address, new_window},
      [](gpointer choice, GClosure*) { delete static_cast<LinkChoice*>(choice); }, GConnectFlags(0));
  WebKitContextMenuItem* item = webkit.webkit_context_menu_item_new_from_gaction(
      G_ACTION(action), new_window ? kBrowserTexts.open_link_in_new_window : kBrowserTexts.open_link,
      nullptr);
  g_object_unref(action);
  webkit.webkit_context_menu_remove(menu, webkit.webkit_context_menu_get_item_at_position(menu, position));
  webkit.webkit_context_menu_insert(menu, item, static_cast<gint>(position));
}

gboolean on_context_menu(GtkWidget*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app->browser.webkit;
  if (!hit || !webkit.webkit_hit_test_result_context_is_link(hit)) return FALSE;
  const char* link = webkit.webkit_hit_test_result_get_link_uri(hit);
  const std::string address = link ? link : "";
  for (guint position = 0; position < webkit.webkit_context_menu_get_n_items(menu); ++position) {
    const WebKitContextMenuAction stock = webkit.webkit_context_menu_item_get_stock_action(
        webkit.webkit_context_menu_get_item_at_position(menu, position));
    if (stock == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK)
      replace_link_item(*app, menu, position, address, false);
    else if (stock == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
      replace_link_item(*app, menu, position, address, true);
  }
  return FALSE;
}

void hand_to_default_program(const std::string& address, AppWindow& app) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return;
  g_clear_error(&error);
  gchar* text = g_strdup_printf(kBrowserTexts.no_program, address.c_str());
  show_corner_notice(app, text);
  g_free(text);
}

}  // namespace

void watch_new_windows(AppWindow& app) {
  g_signal_connect(app.view, "create", G_CALLBACK(on_create), &app);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "close", G_CALLBACK(on_close), &app);
  g_signal_connect(app.view, "context-menu", G_CALLBACK(on_context_menu), &app);
}

void open_outside(const std::string& address, Destination destination, AppWindow& app) {
  switch (destination) {
    case Destination::kBrowser:
    case Destination::kMailProgram:
      hand_to_default_program(address, app);
      break;
    case Destination::kAskFirst: {
      // The question may outlive the window; the answer goes to the window only while it is there.
      Browser* browser = &app.browser;
      AppWindow* asker = &app;
      ask(GTK_WINDOW(app.window), outside_question(address), kBrowserTexts.cancel,
          kBrowserTexts.open_elsewhere, [address, browser, asker](bool yes) {
            if (!yes) return;
            AppWindow* shown = browser->window_showing(nullptr);
            for (AppWindow* each : browser->windows)
              if (each == asker) shown = asker;
            if (shown) hand_to_default_program(address, *shown);
          });
      break;
    }
    case Destination::kApp:
    case Destination::kNowhere:
      break;
  }
}

}  // namespace lumenfold
