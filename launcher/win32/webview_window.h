// Windows only: the launcher window, a Win32 top-level window filled by a WebView2 browser.
#pragma once

#include <string>

#include "../window.h"
#include "webview2.h"
#include "webview2_runtime.h"

namespace lumenfold {

// How many times creating the browser environment is tried before construction gives up.
inline constexpr int kEnvironmentAttempts = 5;

// Creates the browser environment through runtime for the user-data folder, with one AutoplayOptions that
// every attempt passes; the options' creator reference is released once creation has finished. Pumps the
// thread's messages while the runtime works. Null when every attempt failed.
ICoreWebView2Environment* create_environment(const WebView2Runtime& runtime,
                                             const std::wstring& user_data_folder);

// The per-user folder of the browser's profile: the roaming application-data folder joined with the
// executable's file name. Empty when it cannot be determined.
std::wstring user_data_folder();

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
