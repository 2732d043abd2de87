// Linux only: GTK 3 for the dialog, and the window of window.cpp once WebKitGTK has loaded.
#include "desktop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "../discovery.h"
#include "../paths.h"
#include "../texts.h"
#include "close_requests.h"
#include "webkit.h"
#include "window.h"

namespace lumenfold {

namespace {

// The render device named to the engine on a machine that has none: a path that cannot exist (/dev/null is
// not a folder), so that the page's process finds no device there, as it would have found none at all.
constexpr char kNoRenderDevice[] = "/dev/null/no-render-node";

// With no session bus named, GLib and libdbus fall back to X11 autolaunch: each asks dbus-launch to start a
// bus, forking the whole process for it, several times in the launcher and again in each of the engine's
// processes, once more in the path of the first page request. Where dbus-launch is not installed every one of
// those tries fails. Naming the per-user bus socket gives the same answer at once, and a bus that does listen
// there is still used. Set before GTK starts, so the engine's processes inherit it; a host, first or started
// again, gets the environment the user gave the launcher (host.cpp).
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
  make_private_folder(cache);
  g_setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), TRUE);
  // Without a GPU, nothing in this process draws with OpenGL: the window is painted by the CPU and the page
  // arrives as shared memory. Yet three things here would load Mesa's software driver and LLVM (~100 MB of
  // mappings, 60 to 100 ms of a start) only to ask it questions: GDK's probe of GLX when it opens the
  // display, the engine's check of which buffers it could share with a GPU, and its question of which GPU the
  // display runs on, to pass to the page's process. GDK_GL=disable turns off GDK's OpenGL (GTK's documented
  // debugging variable); WEBKIT_DISABLE_DMABUF_RENDERER picks the engine's renderer without shared GPU
  // buffers; and WEBKIT_WEB_RENDER_DEVICE_FILE answers the engine's question, which has no device to find,
  // without asking EGL (DRMDevice.cpp reads it first). The page's process still loads the software driver
  // when it starts: WebGL needs it there. Each is read once, so before GTK starts; a value the user has set
  // stays, and the host gets the environment as it was before any of this (host.cpp).
  if (!has_render_node()) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderDevice, FALSE);
  }
  return gtk_init_check(nullptr, nullptr);
}

bool gtk_ready() {
  static const bool ready = start_gtk();
  return ready;
}

}  // namespace

GtkDesktop::GtkDesktop(System& system) : system_(system) {
  if (termination_signal_fd() >= 0)
    signal_watch_ = g_unix_fd_add(termination_signal_fd(), G_IO_IN, on_termination_signal, this);
}

GtkDesktop::~GtkDesktop() {
  drop_starting_window();
  if (signal_watch_) g_source_remove(signal_watch_);
}

bool GtkDesktop::closing() const {
  return termination_signal() != 0;
}

// Runs in the loop of whatever waits at that moment: the pause, the dialog or the window.
gboolean GtkDesktop::on_termination_signal(gint fd, GIOCondition, gpointer self) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  auto* desktop = static_cast<GtkDesktop*>(self);
  if (desktop->dialog_) gtk_dialog_response(GTK_DIALOG(desktop->dialog_), GTK_RESPONSE_DELETE_EVENT);
  close_every_window();
  return G_SOURCE_CONTINUE;
}

// GTK and the engine's library are ready before the first attempt; a host that is ready then gets its window
// straight away. The library is large, and on a busy machine with a cold disk it takes seconds to load: a
// host that has failed by the time GTK is up is told without it. The load cannot go to a thread of its own
// beside the wait: the engine's libraries call GModule from their constructors, under the dynamic loader's
// lock, while GTK calls the loader under GModule's lock (its dialogs look up their types with
// g_module_symbol), and the two wait for each other for ever.
void GtkDesktop::prepare_window(const std::function<bool()>& host_failed) {
  if (!gtk_ready() || host_failed()) return;
  webkit_ = load_webkit();
}

// Before the window, after the first failed attempt the engine starts now, hidden, while the host gets ready;
// the pauses that follow run GTK's loop, in which its processes start.
void GtkDesktop::while_host_starts() {
  if (webkit_ && !prepared_ && !window_opened_ && !start_cancelled_)
    prepared_ = std::make_unique<GtkBrowserWindow>(*webkit_, system_, true);
}

void GtkDesktop::show_starting(const std::string& activation_token) {
  if (!gtk_ready()) return;
  if (starting_) {
    present_with_token(GTK_WINDOW(starting_), activation_token);
    return;
  }
  starting_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(starting_), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(starting_), 360, 160);
  gtk_window_set_position(GTK_WINDOW(starting_), GTK_WIN_POS_CENTER);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  GtkWidget* name = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s</span>", kProductName);
  gtk_label_set_markup(GTK_LABEL(name), markup);
  g_free(markup);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_size_request(spinner, 32, 32);
  gtk_spinner_start(GTK_SPINNER(spinner));
  GtkWidget* text = gtk_label_new(kStartingText);
  gtk_box_pack_start(GTK_BOX(column), name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), text, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(starting_), column);
  // The user's close: the start is cancelled, and a page's window that waits to come on screen goes too.
  g_signal_connect(starting_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* desktop = static_cast<GtkDesktop*>(self);
                     desktop->start_cancelled_ = true;
                     desktop->drop_starting_window();
                     close_every_window();
                     return TRUE;
                   }),
                   this);
  gtk_widget_show_all(starting_);
  gtk_window_present(GTK_WINDOW(starting_));
}

void GtkDesktop::drop_starting_window() {
  if (!starting_) return;
  gtk_widget_destroy(std::exchange(starting_, nullptr));
  settle_display();
}

void GtkDesktop::show_error(const char* text) {
  prepared_.reset();
  drop_starting_window();
  if (!gtk_ready()) {
    // The window failed for want of a display, whatever else may be missing.
    std::fprintf(stderr, "%s\n", text == kMessages.browser_missing ? kNoDisplayMessage : text);
    return;
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  dialog_ = dialog;
  if (!closing()) gtk_dialog_run(GTK_DIALOG(dialog));
  dialog_ = nullptr;
  gtk_widget_destroy(dialog);
  settle_display();
}

std::unique_ptr<Window> GtkDesktop::open_window() {
  window_opened_ = true;
  std::unique_ptr<GtkBrowserWindow> window = std::move(prepared_);
  if (!window) {
    if (!gtk_ready()) throw WindowError("no display");
    const WebKitApi* webkit = load_webkit();
    if (!webkit) throw WindowError("WebKitGTK is missing");
    window = std::make_unique<GtkBrowserWindow>(*webkit, system_, false);
  }
  // The starting window stays until the page's window is on screen, so that the app is never out of sight.
  if (starting_) window->when_shown([this] { drop_starting_window(); });
  return window;
}

}  // namespace lumenfold
