// Linux only: the GTK error dialog (standard error without a display) and the GTK + WebKitGTK window. A
// termination signal closes whatever is on screen, as the user closing it would.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "../desktop.h"
#include "../os.h"
#include "webkit.h"
#include "window.h"

namespace lumenfold {

class GtkDesktop : public Desktop {
 public:
  // system: what the windows' policies ask of the machine (whose program listens on a port).
  explicit GtkDesktop(System& system);
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  void show_error(const char* text) override;
  std::unique_ptr<Window> open_window() override;
  // Starts GTK and loads the engine's library while the host starts, looking at the host between the two.
  void prepare_window(const std::function<bool()>& host_failed) override;
  // A host that is not ready at the first attempt gets a hidden window whose engine works during the pauses.
  void while_host_starts() override;
  bool closing() const override;
  // A small window of its own; it stays on screen until the page's window has come on screen.
  void show_starting(const std::string& activation_token) override;
  bool start_cancelled() const override { return start_cancelled_; }

 private:
  static gboolean on_termination_signal(gint fd, GIOCondition, gpointer self);
  void drop_starting_window();

  System& system_;
  const WebKitApi* webkit_ = nullptr;
  std::unique_ptr<GtkBrowserWindow> prepared_;
  // The window that says the app is starting, while it is up; the user who closes it cancels the start.
  GtkWidget* starting_ = nullptr;
  bool start_cancelled_ = false;
  GtkWidget* dialog_ = nullptr;
  guint signal_watch_ = 0;
  // Once the window is open, pauses keep it alive instead of preparing another.
  bool window_opened_ = false;
};

}  // namespace lumenfold
