// Windows only: message boxes and the WebView2 browser window.
#pragma once

#include "../desktop.h"

namespace lumenfold {

class Win32Desktop : public Desktop {
 public:
  void show_error(const char* text) override;
  std::unique_ptr<Window> open_window() override;
  // Once the user's session has ended with a launcher window open.
  bool closing() const override;
};

}  // namespace lumenfold
