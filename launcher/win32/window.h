// Windows only: the launcher window, a Win32 top-level window filled by a WebView2 browser.
#pragma once

#include <windows.h>

#include <string>

#include "../desktop.h"
#include "webview2.h"

namespace lumenfold {

class WebViewWindow : public Window {
 public:
  // A hidden top-level window with a ready browser in it, developer tools off. Throws WindowError.
  WebViewWindow();
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  void set_title(const std::string& title) override;
  void set_size(int width, int height) override;
  void navigate(const std::string& url) override;
  void run() override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void build();
  void release();
  void fit_browser();

  bool com_started_ = false;
  bool releasing_ = false;
  bool shown_ = false;
  HWND window_ = nullptr;
  ICoreWebView2Environment* environment_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* web_view_ = nullptr;
};

}  // namespace lumenfold
