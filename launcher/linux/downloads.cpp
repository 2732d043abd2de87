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

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder && *folder ? folder : g_get_home_dir();
}

namespace {

// The engine writes a download beside its place under this ending, and renames it at the end.
constexpr char kPartEnding[] = ".wkdownload";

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

// The notice goes to the window that showed the download, or to the main one once that window has gone.
void tell(Download& download, const std::string& text, const std::string& folder) {
  const WebKitApi& webkit = download.browser.webkit;
  AppWindow* app =
      download.browser.window_showing(GTK_WIDGET(webkit.webkit_download_get_web_view(download.download)));
  if (app) show_corner_notice(*app, text, folder);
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
  // Both the name and the engine's name for the unfinished file must fit.
  const size_t longest = kLongestFileName - (sizeof kPartEnding - 1);
  const std::string wanted = safe_file_name(suggested ? suggested : "", longest);
  for (int tries = 0; tries < 10 && download->path.empty(); ++tries) {
    const std::string name = free_file_name(wanted, longest, [&folder](const std::string& candidate) {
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

// The file is under way: a window that was opened only for it has nothing more to show.
void on_created_destination(WebKitDownload* webkit_download, gchar*, gpointer data) {
  Browser& browser = static_cast<Download*>(data)->browser;
  GtkWidget* view = GTK_WIDGET(browser.webkit.webkit_download_get_web_view(webkit_download));
  for (AppWindow* app : browser.windows)
    if (app->view == view) close_if_only_downloaded(*app);
}

void on_download_started(GObject*, WebKitDownload* webkit_download, gpointer data) {
  auto& browser = *static_cast<Browser*>(data);
  g_object_ref(webkit_download);
  browser.downloads.push_back(std::make_unique<Download>(browser, webkit_download));
  Download* download = browser.downloads.back().get();
  g_signal_connect(webkit_download, "decide-destination", G_CALLBACK(on_decide_destination), download);
  g_signal_connect(webkit_download, "failed", G_CALLBACK(on_failed), download);
  g_signal_connect(webkit_download, "finished", G_CALLBACK(on_finished), download);
  g_signal_connect(webkit_download, "created-destination", G_CALLBACK(on_created_destination), download);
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
