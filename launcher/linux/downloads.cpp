// Linux only: downloads. The launcher picks each file's place itself: the user's download folder (else the
// home folder) and a name that is free there ("report (1).csv" next to "report.csv"), which it creates
// before the engine writes, so that no file that was there is ever overwritten or deleted. A download that
// fails, stops short or is still running when the window closes leaves nothing behind. The window tells of
// each download at its bottom, with a button that opens the folder.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "../file_names.h"
#include "../paths.h"
#include "../texts.h"
#include "browser.h"

namespace lumenfold {

namespace {

// How long the notice about a download stays.
constexpr guint kNoticeSeconds = 10;
// The engine writes a download beside its place under this ending, and renames it at the end.
constexpr char kPartEnding[] = ".wkdownload";

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder && *folder ? folder : g_get_home_dir();
}

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

void remove_partial_file(const Download& download) {
  if (download.path.empty()) return;
  unlink(download.path.c_str());
  unlink((download.path + kPartEnding).c_str());
}

void forget(Download* download) {
  auto& downloads = download->browser.downloads;
  g_object_unref(download->download);
  downloads.erase(
      std::remove_if(downloads.begin(), downloads.end(),
                     [download](const std::unique_ptr<Download>& each) { return each.get() == download; }),
      downloads.end());
}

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

// The notice at the bottom right of the window that showed the download; folder: the button that opens it.
void tell(Download& download, const std::string& text, const std::string& folder) {
  const WebKitApi& webkit = download.browser.webkit;
  AppWindow* app =
      download.browser.window_showing(GTK_WIDGET(webkit.webkit_download_get_web_view(download.download)));
  if (!app) return;
  if (app->notice_timer) g_source_remove(app->notice_timer);
  if (app->notice) gtk_widget_destroy(app->notice);
  GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(notice), "app-notification");
  gtk_widget_set_halign(notice, GTK_ALIGN_END);
  gtk_widget_set_valign(notice, GTK_ALIGN_END);
  gtk_widget_set_margin_end(notice, 12);
  gtk_widget_set_margin_bottom(notice, 12);
  gtk_box_pack_start(GTK_BOX(notice), gtk_label_new(text.c_str()), FALSE, FALSE, 0);
  if (!folder.empty()) {
    GtkWidget* button = gtk_button_new_with_label(kBrowserTexts.open_folder);
    gtk_widget_set_size_request(button, 160, 40);
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_open_folder), g_strdup(folder.c_str()),
        [](gpointer folder_copy, GClosure*) { g_free(folder_copy); }, GConnectFlags(0));
    gtk_box_pack_end(GTK_BOX(notice), button, FALSE, FALSE, 0);
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(app->overlay), notice);
  gtk_widget_show_all(notice);
  app->notice = notice;
  app->notice_timer = g_timeout_add_seconds(kNoticeSeconds, hide_notice, app);
}

std::string file_name_of(const Download& download) {
  return download.path.empty() ? std::string() : file_name(download.path);
}

void tell_failure(Download& download, const std::string& name) {
  gchar* text = g_strdup_printf(kBrowserTexts.download_failed, name.c_str());
  tell(download, text, std::string());
  g_free(text);
}

// The engine asks where to write: at a free name that the launcher creates first, so that it is nobody
// else's. The engine may then write over that empty file, and only over it.
gboolean on_decide_destination(WebKitDownload* webkit_download, gchar* suggested, gpointer data) {
  auto* download = static_cast<Download*>(data);
  const WebKitApi& webkit = download->browser.webkit;
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  const std::string wanted = safe_file_name(suggested ? suggested : "");
  for (int tries = 0; tries < 10 && download->path.empty(); ++tries) {
    const std::string name = free_file_name(wanted, [&folder](const std::string& candidate) {
      const std::string path = join_path(folder, candidate);
      return exists(path) || exists(path + kPartEnding);
    });
    if (name.empty()) break;
    const std::string path = join_path(folder, name);
    const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created >= 0) {
      close(created);
      download->path = path;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (download->path.empty()) {
    download->failed = true;
    webkit.webkit_download_cancel(webkit_download);
    tell_failure(*download, wanted);
    return TRUE;
  }
  gchar* address = g_filename_to_uri(download->path.c_str(), nullptr, nullptr);
  webkit.webkit_download_set_allow_overwrite(webkit_download, TRUE);
  webkit.webkit_download_set_destination(webkit_download, address);
  g_free(address);
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  auto* download = static_cast<Download*>(data);
  if (download->failed) return;
  download->failed = true;
  remove_partial_file(*download);
  if (!download->stopping) tell_failure(*download, file_name_of(*download));
}

// Also after a failure. A transfer that ended before the length the server announced is a failure too, though
// the engine reports it as finished.
void on_finished(WebKitDownload* webkit_download, gpointer data) {
  auto* download = static_cast<Download*>(data);
  const WebKitApi& webkit = download->browser.webkit;
  if (!download->failed) {
    WebKitURIResponse* response = webkit.webkit_download_get_response(webkit_download);
    const guint64 announced = response ? webkit.webkit_uri_response_get_content_length(response) : 0;
    if (announced > 0 && webkit.webkit_download_get_received_data_length(webkit_download) < announced) {
      on_failed(webkit_download, nullptr, download);
    } else {
      const std::string folder = parent_directory(download->path);
      gchar* text = g_strdup_printf(kBrowserTexts.download_saved, file_name_of(*download).c_str(),
                                    file_name(folder).c_str());
      tell(*download, text, folder);
      g_free(text);
    }
  }
  forget(download);
}

void on_download_started(GObject*, WebKitDownload* webkit_download, gpointer data) {
  auto& browser = *static_cast<Browser*>(data);
  g_object_ref(webkit_download);
  browser.downloads.push_back(std::make_unique<Download>(browser, webkit_download));
  Download* download = browser.downloads.back().get();
  g_signal_connect(webkit_download, "decide-destination", G_CALLBACK(on_decide_destination), download);
  g_signal_connect(webkit_download, "failed", G_CALLBACK(on_failed), download);
  g_signal_connect(webkit_download, "finished", G_CALLBACK(on_finished), download);
}

}  // namespace

void watch_downloads(Browser& browser) {
  g_signal_connect(browser.context, "download-started", G_CALLBACK(on_download_started), &browser);
}

void stop_downloads(Browser& browser) {
  while (!browser.downloads.empty()) {
    Download* download = browser.downloads.back().get();
    download->stopping = true;
    g_signal_handlers_disconnect_by_data(download->download, download);
    browser.webkit.webkit_download_cancel(download->download);
    remove_partial_file(*download);
    forget(download);
  }
}

}  // namespace lumenfold
