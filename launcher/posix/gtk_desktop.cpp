// Linux only: GTK 3 for the dialog and the window, WebKitGTK 4.1 (loaded at run time) for the browser.
#include "gtk_desktop.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "../os.h"
#include "../paths.h"

namespace lumenfold {

struct WebKitApi {
  decltype(&webkit_web_view_get_type) web_view_type;
  decltype(&webkit_web_context_get_type) web_context_type;
  decltype(&webkit_website_data_manager_get_type) data_manager_type;
  decltype(&webkit_website_policies_get_type) website_policies_type;
  decltype(&webkit_settings_get_type) settings_type;
  decltype(&webkit_web_view_load_uri) load_uri;
};

namespace {

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The profile and cache live in the user's XDG data and cache folders, joined with the executable's name.
std::string browser_folder(const char* base) {
  return join_path(base, file_name(exe_path()));
}

// With no session bus named, GLib and libdbus fall back to X11 autolaunch: each asks dbus-launch to start a
// bus, forking the whole process for it, several times in the launcher and again in each of the engine's
// processes, once more in the path of the first page request. Where dbus-launch is not installed every one of
// those tries fails. Naming the per-user bus socket gives the same answer at once, and a bus that does listen
// there is still used. Set before GTK starts, so the engine's processes inherit it; the host, started
// earlier, keeps the user's environment.
void skip_bus_autolaunch_that_cannot_work() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  if (gchar* dbus_launch = g_find_program_in_path("dbus-launch")) {
    g_free(dbus_launch);
    return;
  }
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime && *runtime ? runtime : "/run/user/" + std::to_string(getuid());
  gchar* socket = g_dbus_address_escape_value(join_path(folder, "bus").c_str());
  g_setenv("DBUS_SESSION_BUS_ADDRESS", (std::string("unix:path=") + socket).c_str(), TRUE);
  g_free(socket);
}

// Arguments are not handed to GTK: the launcher reads no command line.
bool start_gtk() {
  skip_bus_autolaunch_that_cannot_work();
  // Mesa keeps its shader cache in the user's cache folder; the launcher writes only into its own, which Mesa
  // expects to exist.
  const std::string cache = browser_folder(g_get_user_cache_dir());
  g_mkdir_with_parents(cache.c_str(), 0700);
  g_setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), TRUE);
  return gtk_init_check(nullptr, nullptr);
}

bool gtk_ready() {
  static const bool ready = start_gtk();
  return ready;
}

// Lets GTK and the X server finish what was asked, so a destroyed window is really off the screen.
void settle_display() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_sync(gdk_display_get_default());
}

class GtkBrowserWindow : public Window {
 public:
  explicit GtkBrowserWindow(const WebKitApi& webkit) : webkit_(webkit) {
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
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    gtk_container_add(GTK_CONTAINER(window_), view);
    view_ = view;
  }

  ~GtkBrowserWindow() override {
    if (window_) gtk_widget_destroy(window_);
    settle_display();
    g_object_unref(context_);
  }

  void set_title(const std::string& title) override {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }

  void set_size(int width, int height) override {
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

  void navigate(const std::string& url) override {
    if (window_) webkit_.load_uri(reinterpret_cast<WebKitWebView*>(view_), url.c_str());
  }

  void run() override {
    if (window_) gtk_main();
  }

 private:
  static void on_destroy(GtkWidget*, gpointer self) {
    static_cast<GtkBrowserWindow*>(self)->window_ = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  const WebKitApi& webkit_;
  GObject* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool shown_ = false;
};

}  // namespace

const WebKitApi* load_webkit(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return nullptr;
  static WebKitApi api;
  const bool complete = resolve(handle, "webkit_web_view_get_type", api.web_view_type) &&
                        resolve(handle, "webkit_web_context_get_type", api.web_context_type) &&
                        resolve(handle, "webkit_website_data_manager_get_type", api.data_manager_type) &&
                        resolve(handle, "webkit_website_policies_get_type", api.website_policies_type) &&
                        resolve(handle, "webkit_settings_get_type", api.settings_type) &&
                        resolve(handle, "webkit_web_view_load_uri", api.load_uri);
  return complete ? &api : nullptr;
}

void GtkDesktop::prepare_window() {
  const WebKitApi* webkit = gtk_ready() ? load_webkit(kWebKitLibrary) : nullptr;
  if (!webkit) return;
  prepared_ = std::make_unique<GtkBrowserWindow>(*webkit);
  // An empty page starts the engine's web and network processes while the host gets ready.
  prepared_->navigate("about:blank");
}

void GtkDesktop::pause_between_attempts() {
  if (!prepared_) {
    lumenfold::pause_between_attempts();
    return;
  }
  // The same pause, with GTK's loop running so that the engine's processes start meanwhile.
  bool over = false;
  g_timeout_add(
      kPauseMilliseconds,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  while (!over) g_main_context_iteration(nullptr, TRUE);
}

void GtkDesktop::show_error(const char* text) {
  prepared_.reset();
  if (!gtk_ready()) {
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  settle_display();
}

std::unique_ptr<Window> GtkDesktop::open_window() {
  if (prepared_) return std::move(prepared_);
  if (!gtk_ready()) throw WindowError("no display");
  const WebKitApi* webkit = load_webkit(kWebKitLibrary);
  if (!webkit) throw WindowError("WebKitGTK is missing");
  return std::make_unique<GtkBrowserWindow>(*webkit);
}

}  // namespace lumenfold
