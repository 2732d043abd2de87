// Linux only: window.print() shows the engine's print dialog (GTK's), whose "Print to File" would write
// output.pdf into the launcher's working folder, "/" when it was started from a desktop's menu. It offers a
// PDF named after the page's title in the download folder instead, under a name that no file there has yet,
// as a browser tab does.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "../file_names.h"
#include "../paths.h"
#include "browser.h"

namespace lumenfold {

namespace {

std::string pdf_name_for(const char* title) {
  std::string name = title && *title ? title : "page";
  // A title is no path: a slash in it is part of the name.
  std::replace(name.begin(), name.end(), '/', '-');
  return safe_file_name(name + ".pdf", kLongestFileName);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  const WebKitApi& webkit = static_cast<AppWindow*>(data)->browser.webkit;
  const std::string folder = download_folder();
  const std::string name = free_file_name(pdf_name_for(webkit.webkit_web_view_get_title(view)),
                                          kLongestFileName, [&folder](const std::string& candidate) {
                                            struct stat status;
                                            return lstat(join_path(folder, candidate).c_str(), &status) == 0;
                                          });
  if (name.empty()) return FALSE;
  GtkPrintSettings* given = webkit.webkit_print_operation_get_print_settings(operation);
  GtkPrintSettings* settings = given ? gtk_print_settings_copy(given) : gtk_print_settings_new();
  gchar* uri = g_filename_to_uri(join_path(folder, name).c_str(), nullptr, nullptr);
  if (uri) {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    webkit.webkit_print_operation_set_print_settings(operation, settings);
  }
  g_free(uri);
  g_object_unref(settings);
  // The engine's own dialog follows, with these as its first choices.
  return FALSE;
}

}  // namespace

void watch_printing(AppWindow& app) {
  g_signal_connect(app.view, "print", G_CALLBACK(on_print), &app);
}

}  // namespace lumenfold
