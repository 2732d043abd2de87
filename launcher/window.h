// The browser window's small contract. Every operation may throw an std::exception-derived error; the
// launch sequence turns any of them into the browser-runtime message.
#pragma once

#include <string>

namespace lumenfold {

class Window {
 public:
  virtual ~Window() = default;
  virtual void set_title(const std::string& title) = 0;
  // Sizes the browser area in device-independent pixels; the first call shows the window and focuses it.
  virtual void set_size(int width, int height) = 0;
  // Starts loading url and returns.
  virtual void navigate(const std::string& url) = 0;
  // Runs the message loop until the user has closed the window.
  virtual void run() = 0;
};

}  // namespace lumenfold
