// Linux only: finding text in the page, as a browser tab does it, with the engine's find controller. The bar
// sits at the top right of the window, over the page. The page hears a key first: only a Ctrl+F or F3 that
// the page left alone opens the bar, so that an app with its own search (a notebook, an editor) keeps it.
#include <gdk/gdkkeysyms.h>

#include "browser.h"

namespace lumenfold {

namespace {

WebKitFindController* finder(AppWindow& app) {
  return app.browser.webkit.webkit_web_view_get_find_controller(reinterpret_cast<WebKitWebView*>(app.view));
}

void search(AppWindow& app) {
  const WebKitApi& webkit = app.browser.webkit;
  const char* text = gtk_entry_get_text(GTK_ENTRY(app.find_entry));
  if (!text || !*text) {
    webkit.webkit_find_controller_search_finish(finder(app));
    return;
  }
  webkit.webkit_find_controller_search(
      finder(app), text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
}

// The next match of what the bar holds, or the previous one.
void step(AppWindow& app, bool backwards) {
  const WebKitApi& webkit = app.browser.webkit;
  const char* text = gtk_entry_get_text(GTK_ENTRY(app.find_entry));
  if (!text || !*text) return;
  if (backwards)
    webkit.webkit_find_controller_search_previous(finder(app));
  else
    webkit.webkit_find_controller_search_next(finder(app));
}

void close_bar(AppWindow& app) {
  if (!app.find_bar || !gtk_widget_get_visible(app.find_bar)) return;
  app.browser.webkit.webkit_find_controller_search_finish(finder(app));
  gtk_widget_hide(app.find_bar);
  gtk_widget_grab_focus(app.view);
}

bool is_find_step(const GdkEventKey* event, bool* backwards) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  *backwards = modifiers == GDK_SHIFT_MASK;
  return event->keyval == GDK_KEY_F3 && (modifiers == 0 || modifiers == GDK_SHIFT_MASK);
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& app = *static_cast<AppWindow*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool shift = modifiers == GDK_SHIFT_MASK;
  const bool enter =
      (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && (modifiers == 0 || shift);
  bool backwards = false;
  if (enter) {
    step(app, shift);
    return TRUE;
  }
  if (is_find_step(event, &backwards)) {
    step(app, backwards);
    return TRUE;
  }
  return FALSE;
}

void make_bar(AppWindow& app) {
  app.find_entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(app.find_entry), 24);
  app.find_bar = gtk_frame_new(nullptr);
  gtk_widget_set_halign(app.find_bar, GTK_ALIGN_END);
  gtk_widget_set_valign(app.find_bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(app.find_bar, 8);
  gtk_widget_set_margin_end(app.find_bar, 16);
  gtk_container_add(GTK_CONTAINER(app.find_bar), app.find_entry);
  gtk_overlay_add_overlay(GTK_OVERLAY(app.overlay), app.find_bar);
  g_signal_connect(
      app.find_entry, "search-changed",
      G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { search(*static_cast<AppWindow*>(data)); }), &app);
  g_signal_connect(
      app.find_entry, "stop-search",
      G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { close_bar(*static_cast<AppWindow*>(data)); }), &app);
  g_signal_connect(app.find_entry, "key-press-event", G_CALLBACK(on_entry_key), &app);
}

void open_bar(AppWindow& app) {
  if (!app.find_bar) make_bar(app);
  gtk_widget_show_all(app.find_bar);
  gtk_widget_grab_focus(app.find_entry);
  // What was sought before is sought again, ready to be typed over.
  gtk_editable_select_region(GTK_EDITABLE(app.find_entry), 0, -1);
  search(app);
}

// Runs only for keys that the page did not take: the engine hands those on after its own handling.
gboolean on_key_the_page_left(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& app = *static_cast<AppWindow*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  bool backwards = false;
  if (modifiers == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_f) {
    open_bar(app);
    return TRUE;
  }
  if (is_find_step(event, &backwards)) {
    if (app.find_bar && gtk_widget_get_visible(app.find_bar))
      step(app, backwards);
    else
      open_bar(app);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void watch_find_keys(AppWindow& app) {
  g_signal_connect_after(app.view, "key-press-event", G_CALLBACK(on_key_the_page_left), &app);
}

}  // namespace lumenfold
