// Linux only: the GTK error dialog (standard error without a display) and the GTK + WebKitGTK window.
#pragma once

#include <memory>

#include "../desktop.h"

namespace lumenfold {

class GtkDesktop : public Desktop {
 public:
  void show_error(const char* text) override;
  std::unique_ptr<Window> open_window() override;
  // Builds the hidden window while the host starts, and lets its engine work during the pauses.
  void prepare_window() override;
  void pause_while_host_starts() override;

 private:
  std::unique_ptr<Window> prepared_;
};

}  // namespace lumenfold
