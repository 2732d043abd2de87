// Linux only: the notice at the bottom right of a window, which tells of a download, or of a page or program
// that did not open. One at a time in each window; it goes after a while, or with its window. Long names
// wrap, so that every word of it shows.
#include <gio/gio.h>

#include <algorithm>

#include "../texts.h"
#include "browser.h"

namespace lumenfold {

namespace {

// How long a notice stays.
constexpr guint kNoticeSeconds = 10;
// The widest a notice's text grows before it wraps, in characters.
constexpr int kNoticeCharacters = 60;

gboolean hide_notice(gpointer data) {
  auto* app = static_cast<AppWindow*>(data);
  app->notice_timer = 0;
  if (app->notice) gtk_widget_destroy(app->notice);
  app->notice = nullptr;
  return G_SOURCE_REMOVE;
}

void on_open_folder(GtkButton*, gpointer folder) {
  gchar* address = g_filename_to_uri(static_cast<const char*>(folder), nullptr, nullptr);
  GError* error = nullptr;
  if (address && !g_app_info_launch_default_for_uri(address, nullptr, &error)) g_clear_error(&error);
  g_free(address);
}

}  // namespace

void show_corner_notice(AppWindow& app, const std::string& text, const std::string& folder) {
  if (app.notice_timer) g_source_remove(app.notice_timer);
  if (app.notice) gtk_widget_destroy(app.notice);
  GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(notice), "app-notification");
  gtk_widget_set_halign(notice, GTK_ALIGN_END);
  gtk_widget_set_valign(notice, GTK_ALIGN_END);
  gtk_widget_set_margin_end(notice, 12);
  gtk_widget_set_margin_bottom(notice, 12);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kNoticeCharacters);
  // As wide as it will be at least, so that the overlay gives it the height of its lines there and no more:
  // a narrower guess makes it tall, and its invisible part would take the clicks meant for the page.
  gtk_label_set_width_chars(GTK_LABEL(label), static_cast<int>(std::min<glong>(
                                                  g_utf8_strlen(text.c_str(), -1), kNoticeCharacters)));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(notice), label, FALSE, FALSE, 0);
  if (!folder.empty()) {
    GtkWidget* button = gtk_button_new_with_label(kBrowserTexts.open_folder);
    gtk_widget_set_size_request(button, 160, 40);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_open_folder), g_strdup(folder.c_str()),
        [](gpointer folder_copy, GClosure*) { g_free(folder_copy); }, GConnectFlags(0));
    gtk_box_pack_end(GTK_BOX(notice), button, FALSE, FALSE, 0);
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(app.overlay), notice);
  gtk_widget_show_all(notice);
  app.notice = notice;
  app.notice_timer = g_timeout_add_seconds(kNoticeSeconds, hide_notice, &app);
}

}  // namespace lumenfold
