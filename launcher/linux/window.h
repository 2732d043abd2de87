// Linux only, inside the window layer: the launcher window, a GTK window filled by a WebKitGTK view, with
// the windows it opens for the app.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "../desktop.h"
#include "browser.h"
#include "webkit.h"

namespace lumenfold {

// The folder under base that holds the launcher's part of it: base joined with the executable's name.
std::string browser_folder(const char* base);

// Makes folder and its missing parents, and gives folder itself to the user alone (0700) even when it was
// there with wider modes.
void make_private_folder(const std::string& folder);

// The engine composites pages with OpenGL by default. A machine with no DRM render node has no GPU to do that
// on: the engine would run its GL in software (Mesa's llvmpipe) on the processor, and a page's first frame
// then comes hundreds of milliseconds later than when the engine paints without compositing. There the
// launcher turns the engine's hardware acceleration off; a machine with a GPU keeps the engine's default.
bool has_render_node();

// Lets GTK and the X server finish what was asked, so a destroyed window is really off the screen.
void settle_display();

// Destroys every window of the launcher, as if the user had closed each; the main window's end ends the run.
void close_every_window();

class GtkBrowserWindow : public Window {
 public:
  // A hidden window with a browser in it, its profile and cache in the user's XDG folders. warm: the engine
  // starts its processes at once, while the host gets ready.
  GtkBrowserWindow(const WebKitApi& webkit, System& system, bool warm);
  ~GtkBrowserWindow() override;
  GtkBrowserWindow(const GtkBrowserWindow&) = delete;
  GtkBrowserWindow& operator=(const GtkBrowserWindow&) = delete;

  void set_title(const std::string& title) override;
  void set_size(int width, int height) override;
  void navigate(const std::string& url) override;
  void run(const std::function<void()>& tick) override;
  void present(const std::string& activation_token) override;
  bool closed() const override { return window_ == nullptr; }
  void show_notice(const std::string& text, const char* action, std::function<void()> act) override;
  // Called once when the window has come on screen.
  void when_shown(std::function<void()> shown);

 private:
  static void on_main_destroyed(GtkWidget*, gpointer self);
  void clear_notice();

  std::unique_ptr<Browser> browser_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool shown_ = false;
  // The notice about the app at the top of the main window, and what its button does.
  GtkWidget* notice_ = nullptr;
  std::function<void()> notice_action_;
};

}  // namespace lumenfold
