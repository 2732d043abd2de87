// Linux only: how a window's page ends and starts again. The user's close (the close button, Alt+F4) runs the
// page's beforeunload first, as a browser tab does: when the page asks, the user chooses between leaving and
// staying, and the window stays on Stay. The main window's close asks the pages of the windows the app opened
// first, one at a time, since they go with it. A termination signal closes without asking (window.cpp). A
// page whose process ended is loaded again once per page load; a second end is told. A window that has shown
// no page but an empty one and whose navigation became a download goes, as a browser's empty tab does.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../close_sequence.h"
#include "../texts.h"
#include "browser.h"

namespace lumenfold {

namespace {

bool still_open(Browser& browser, AppWindow* app) {
  return std::find(browser.windows.begin(), browser.windows.end(), app) != browser.windows.end();
}

bool someone_asks(const Browser& browser) {
  return std::any_of(browser.windows.begin(), browser.windows.end(),
                     [](const AppWindow* each) { return each->asking_to_leave; });
}

gboolean close_now(gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  if (!gtk_widget_in_destruction(window)) gtk_widget_destroy(window);
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

// Once the engine has finished with the signal that let the window go; once, whatever else lets it go too.
void close_soon(AppWindow& app) {
  if (g_object_get_data(G_OBJECT(app.window), "lumenfold-going")) return;
  g_object_set_data(G_OBJECT(app.window), "lumenfold-going", app.window);
  g_idle_add(close_now, g_object_ref(app.window));
}

// Whether the page's process answers the engine; one that has stopped (a page in an endless loop) answers no
// question either.
bool responds(const AppWindow& app) {
  gboolean responsive = TRUE;
  g_object_get(app.view, "is-web-process-responsive", &responsive, nullptr);
  return responsive;
}

// A page that does not respond is let go at the user's close, as a browser lets a hung tab go; its process is
// ended with it, so that nothing of it keeps running once the window has gone.
void let_go_without_answer(AppWindow& app) {
  app.browser.webkit.webkit_web_view_terminate_web_process(reinterpret_cast<WebKitWebView*>(app.view));
  close_soon(app);
}

// The page is asked by a load of the empty page into its view: its beforeunload runs before that load may
// start, and the load starting is the page's yes (on_load_changed); a question comes to on_script_dialog.
// The engine's own try-close is not used: it closes a page that has not answered within 50 ms, whatever the
// page would have said, and a busy machine is often slower than that. A page that stops responding meanwhile
// is let go (on_responsiveness).
void ask_page(AppWindow& app) {
  app.closing = true;
  if (!responds(app)) {
    let_go_without_answer(app);
    return;
  }
  app.browser.webkit.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(app.view), "about:blank");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  Browser& browser = app->browser;
  if (app->main) {
    // A second close while no page asks (one hangs, or its process is gone) closes everything at once.
    if (browser.closing_app && !someone_asks(browser)) return FALSE;
    browser.closing_app = true;
    ask_next_window(browser);
    return TRUE;
  }
  if (app->closing && !app->asking_to_leave) return FALSE;
  if (app->asking_to_leave) return TRUE;
  ask_page(*app);
  return TRUE;
}

gboolean on_script_dialog(GtkWidget*, WebKitScriptDialog* dialog, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  const WebKitApi& webkit = app->browser.webkit;
  // Reloads and navigations keep the engine's own question; the window's close gets one that the window
  // hears the answer of.
  if (webkit.webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      !app->closing)
    return FALSE;
  webkit.webkit_script_dialog_ref(dialog);
  app->asking_to_leave = true;
  Browser* browser = &app->browser;
  ask(GTK_WINDOW(app->window), kBrowserTexts.leave_question, kBrowserTexts.stay, kBrowserTexts.leave,
      [browser, app, dialog](bool leave) {
        const WebKitApi& webkit = browser->webkit;
        webkit.webkit_script_dialog_confirm_set_confirmed(dialog, leave);
        webkit.webkit_script_dialog_close(dialog);
        webkit.webkit_script_dialog_unref(dialog);
        if (!still_open(*browser, app)) return;
        app->asking_to_leave = false;
        if (leave) return;
        app->closing = false;
        browser->closing_app = false;
      });
  return TRUE;
}

// The document a window holds before anything was loaded into it, as window.open("") makes one.
bool is_empty_page(const char* address) {
  return !address || !*address || std::strcmp(address, "about:blank") == 0;
}

void on_load_changed(GtkWidget* view, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  // An app that opens a window empty and then sends it to a download (a notebook's "Download as") has shown
  // no page in it.
  if (event == WEBKIT_LOAD_COMMITTED &&
      !is_empty_page(app->browser.webkit.webkit_web_view_get_uri(reinterpret_cast<WebKitWebView*>(view))))
    app->shown_a_page = true;
  if (event != WEBKIT_LOAD_STARTED) return;
  if (app->closing && !app->asking_to_leave) {
    close_soon(*app);
    return;
  }
  // The engine tells no load apart: the first to start after the reload was asked for is it.
  app->crashes.load_started(app->crashes.reload_due() ? PageCrashes::Load::kTheReload
                                                      : PageCrashes::Load::kPages);
}

void on_process_ended(GtkWidget*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  // Ended by the launcher itself as the window goes. Another window whose page shared the process (one the
  // page opened) lost its page as with a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API &&
      (app->closing || gtk_widget_in_destruction(app->window)))
    return;
  if (app->closing && !app->asking_to_leave) {
    gtk_widget_destroy(app->window);
    return;
  }
  if (app->crashes.process_ended() == PageCrashes::Answer::kTell) {
    show_corner_notice(*app, kBrowserTexts.page_crashed);
    return;
  }
  app->browser.webkit.webkit_web_view_reload(reinterpret_cast<WebKitWebView*>(app->view));
}

void on_responsiveness(GObject*, GParamSpec*, gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  if (app->closing && !app->asking_to_leave && !responds(*app)) let_go_without_answer(*app);
}

}  // namespace

void watch_closing(AppWindow& app) {
  g_signal_connect(app.window, "delete-event", G_CALLBACK(on_delete), &app);
  g_signal_connect(app.view, "script-dialog", G_CALLBACK(on_script_dialog), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(on_process_ended), &app);
  g_signal_connect(app.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), &app);
}

void ask_next_window(Browser& browser) {
  if (!browser.closing_app) return;
  // A window takes itself off the list as it is destroyed: every window listed is still there.
  std::vector<WindowBeingClosed> windows;
  for (const AppWindow* each : browser.windows) windows.push_back({each->main, false});
  const std::size_t next = next_page_to_ask(windows);
  if (next == kNoWindowToAsk) return;
  AppWindow& app = *browser.windows[next];
  // A page already asked (by its window's own close) answers first.
  if (!app.closing) ask_page(app);
}

void close_if_only_downloaded(AppWindow& app) {
  if (app.main || app.shown_a_page) return;
  close_soon(app);
}

}  // namespace lumenfold
