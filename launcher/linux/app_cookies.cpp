// Linux only: the app's cookies go with requests to the app's own port, and to no other program on this
// machine. Cookies for a loopback address ignore the port, so an image, a fetch, a WebSocket, an EventSource
// or a beacon from the app's page to another port would otherwise hand them to whatever listens there,
// another user's program too; the engine asks the launcher about navigations only. A content rule list of
// the session keeps the cookies off every request to a loopback name (the engine's "block-cookies") except
// those to 127.0.0.1 on the app's port, in every window. It is compiled for the app's port before the app's
// page loads, and again when a restarted host has another port.
#include <cstdio>

#include "../navigation.h"
#include "../paths.h"
#include "browser.h"

namespace lumenfold {

namespace {

constexpr char kRulesName[] = "app-cookies";

// The names of this machine that a page may use, as patterns of the engine's URL filter (which has no
// alternation), written for JSON: the scheme and any user name come before them, a port or the path after.
constexpr const char* kLoopbackNames[] = {"127\\\\.0\\\\.0\\\\.1", "localhost", "\\\\[::1\\\\]",
                                          "0\\\\.0\\\\.0\\\\.0"};

std::string cookie_rules(int app_port) {
  std::string rules = "[";
  for (const char* name : kLoopbackNames)
    rules += std::string(R"({"trigger":{"url-filter":"^[a-z]+://([^/]*@)?)") + name +
             R"([:/]"},"action":{"type":"block-cookies"}},)";
  // The rules apply in order: this one takes the app's own port out of those before it.
  rules += R"({"trigger":{"url-filter":"^[a-z]+://127\\.0\\.0\\.1:)" + std::to_string(app_port) +
           R"(/"},"action":{"type":"ignore-previous-rules"}}])";
  return rules;
}

}  // namespace

// One compilation of the rules for a port: it outlives the session when the session goes first.
struct Browser::RulesCompilation {
  Browser* browser;
  int port;
  GCancellable* cancellable;
};

void Browser::start_cookie_rules(const std::string& cache_folder) {
  store_ =
      G_OBJECT(webkit.webkit_user_content_filter_store_new(join_path(cache_folder, "content-rules").c_str()));
}

void Browser::load_app_page(GtkWidget* view, const std::string& url) {
  waiting_view_ = view;
  waiting_url_ = url;
  const int port = loopback_port(url);
  if (port == rules_port_) {
    waiting_view_ = nullptr;
    webkit.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(view), url.c_str());
    return;
  }
  if (compiling_) return;
  compiling_ = new RulesCompilation{this, port, g_cancellable_new()};
  const std::string rules = cookie_rules(port);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit.webkit_user_content_filter_store_save(
      reinterpret_cast<WebKitUserContentFilterStore*>(store_), kRulesName, source, compiling_->cancellable,
      [](GObject* store, GAsyncResult* result, gpointer data) {
        auto* compilation = static_cast<RulesCompilation*>(data);
        Browser* browser = compilation->browser;
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            browser ? browser->webkit.webkit_user_content_filter_store_save_finish(
                          reinterpret_cast<WebKitUserContentFilterStore*>(store), result, &error)
                    : nullptr;
        g_object_unref(compilation->cancellable);
        const int port = compilation->port;
        delete compilation;
        if (!browser) {
          g_clear_error(&error);
          return;
        }
        browser->compiling_ = nullptr;
        auto* manager = reinterpret_cast<WebKitUserContentManager*>(browser->content_manager);
        browser->webkit.webkit_user_content_manager_remove_all_filters(manager);
        if (filter) {
          browser->webkit.webkit_user_content_manager_add_filter(manager, filter);
          browser->webkit.webkit_user_content_filter_unref(filter);
        } else {
          // The page is still shown: an app that cannot be used helps nobody. What went wrong is said where
          // the launcher's output goes.
          std::fprintf(stderr, "lumenfold: the cookie rules were not made: %s\n",
                       error ? error->message : "unknown error");
          g_clear_error(&error);
        }
        browser->rules_port_ = port;
        if (browser->waiting_view_) browser->load_app_page(browser->waiting_view_, browser->waiting_url_);
      },
      compiling_);
  g_bytes_unref(source);
}

void Browser::stop_cookie_rules() {
  if (compiling_) {
    // The compilation's callback still comes, and finds no session.
    compiling_->browser = nullptr;
    g_cancellable_cancel(compiling_->cancellable);
    compiling_ = nullptr;
  }
  if (store_) g_object_unref(store_);
  store_ = nullptr;
}

}  // namespace lumenfold
