// Windows only: the launcher window, a Win32 top-level window filled by a WebView2 browser, with the windows
// it opens for the app, and what a real desktop asks of such windows: the browser learns of focus, moves, DPI
// changes and minimising, closes before its window, and comes back once after its process crashes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../desktop.h"
#include "browser.h"
#include "webview2.h"
#include "webview2_runtime.h"

namespace lumenfold {

class WebViewWindow;

// One top-level window of the launcher and the browser that fills it.
struct AppWindow {
  WebViewWindow* owner = nullptr;
  bool main = false;
  HWND window = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* web_view = nullptr;
  bool minimized = false;
};

class WebViewWindow : public Window {
 public:
  // A hidden top-level window with a ready browser in it, developer tools off. Throws WindowError. The
  // browser processes of the window's environments are told to browser_processes.
  explicit WebViewWindow(BrowserProcesses& browser_processes);
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  void set_title(const std::string& title) override;
  void set_size(int width, int height) override;
  void navigate(const std::string& url) override;
  // Runs the message loop until the user has closed the window. Throws WindowError when the browser process
  // ended a second time, or could not be brought back after the first.
  void run() override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(AppWindow& app, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool create_frame(AppWindow& app);
  // A new environment with the main window's browser in it; abandoned when the window went meanwhile.
  bool start_browser(bool* abandoned);
  bool set_up_browser(AppWindow& app, ICoreWebView2Controller* controller);
  void release_browser(AppWindow& app);
  void fit_browser(AppWindow& app);
  void close(AppWindow& app);
  void close_second_windows();
  void forget(AppWindow& app);
  void on_process_failed(AppWindow& app, int kind);
  void bring_browser_back();
  void release();

  // new_windows.cpp
  void listen_for_new_windows(AppWindow& app);
  void on_new_window_requested(AppWindow& opener, ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_navigation_starting(AppWindow& app, ICoreWebView2NavigationStartingEventArgs* args);

  bool com_started_ = false;
  bool releasing_ = false;
  bool shown_ = false;
  // The browser process ended: the loop brings it back once, and the window step fails the second time.
  bool browser_exited_ = false;
  bool brought_back_ = false;
  bool failed_ = false;
  int browser_generation_ = 0;
  BrowserProcesses& browser_processes_;
  WebView2Runtime runtime_;
  std::wstring profile_folder_;
  std::wstring url_;
  ICoreWebView2Environment* environment_ = nullptr;
  AppWindow main_;
  // Windows the app opened; each goes when the user or the page closes it, all of them with the main window.
  std::vector<std::unique_ptr<AppWindow>> second_windows_;
};

// Gives window a client area of width x height device-independent pixels at its DPI, without moving it.
void size_window(HWND window, int width, int height);

}  // namespace lumenfold
