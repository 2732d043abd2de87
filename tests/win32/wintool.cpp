// What a person sees of the launcher on Windows, for the end-to-end tests.
// clang-format off
//   wintool message        the text of the visible message box titled "Lumenfold" and its style; exit 1 if none
//   wintool wait-exit PID  waits for process PID to end and prints its exit code
//   wintool window         the launcher window's client size, frame, style, browser area and the page its
//                          browser shows, and the work area and whole of its monitor; exit 1 if none
//   wintool windows        each visible launcher window's frame and client size, a line each
//   wintool starting       the texts of the window that says the app is starting, a line each, and whether it
//                          is the foreground window; exit 1 if none
//   wintool close-starting closes that window as its close button does
//   wintool close          closes the launcher window as its close button does
//   wintool resize W H     gives the launcher window an outer size of W x H pixels
//   wintool move X Y       moves the launcher window's top left corner to X, Y
//   wintool minimize       minimises the launcher window
//   wintool restore        restores it
//   wintool maximize       maximises it
//   wintool away-and-back  activates a window of its own, then the launcher window again, as Alt+Tab twice
//   wintool click-ok       clicks OK in the launcher's message box (click-yes, click-no: Yes, No)
//   wintool click-cancel   clicks Cancel in it, after printing which button Return would press ("default ok",
//                          "default cancel")
//   wintool record-open FILE ADDRESS
//                          adds ADDRESS as a line to FILE: the tests' program for web, mail and other addresses
//   wintool query-end-session
//                          asks the launcher window, as Windows does at sign-out, whether the session may end
//                          (WM_QUERYENDSESSION); prints "query" and its answer
//   wintool end-session YES
//                          tells the launcher window that the session ends (YES 1) or that the end was called
//                          off (YES 0), as Windows does with WM_ENDSESSION; prints "answered" 1 when the
//                          launcher returned from the message, and "ended" 1 when its process has ended
//   wintool listen FILE    listens on a loopback port, writes the port to FILE and waits to be ended: a
//                          service of this user that is already serving
//   wintool squat-locks DIR
//                          another user's program in the session: makes the launcher's mutexes and event for
//                          install directory DIR (with this user's SID in their names) first, owned by another
//                          account and open to everyone, holds the mutexes, prints "squatting" and waits to be
//                          ended
//   (A command that asks a window of the launcher, and the launcher does not answer within 5 s, exits with 2.)
//   wintool serve          runs the commands above, one per line of standard input with its words separated
//                          by tabs, and ends each answer with a line of the record separator (0x1E) and its
//                          exit code: a test that asks many times starts Wine once
// clang-format on
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sddl.h>
#include <shellapi.h>

#include "loopback_listener.h"
#include "paths.h"

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

// The visible top-level windows titled "Lumenfold": the message box (dialog class #32770), the window that
// says the app is starting, or the launcher window.
enum class Kind { kMessageBox, kStarting, kLauncher };

Kind kind_of(const wchar_t* window_class) {
  if (std::wcscmp(window_class, L"#32770") == 0) return Kind::kMessageBox;
  if (std::wcscmp(window_class, L"LumenfoldStarting") == 0) return Kind::kStarting;
  return Kind::kLauncher;
}

struct WindowSearch {
  Kind kind;
  HWND found;
};

BOOL CALLBACK print_window(HWND window, LPARAM) {
  wchar_t title[64] = {}, window_class[64] = {};
  GetWindowTextW(window, title, 64);
  GetClassNameW(window, window_class, 64);
  if (IsWindowVisible(window) && std::wcscmp(title, L"Lumenfold") == 0 &&
      kind_of(window_class) == Kind::kLauncher) {
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    std::printf("frame %ld %ld %ld %ld client %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom,
                client.right, client.bottom);
  }
  return TRUE;
}

BOOL CALLBACK find_window(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<WindowSearch*>(search_address);
  wchar_t title[64] = {}, window_class[64] = {};
  GetWindowTextW(window, title, 64);
  GetClassNameW(window, window_class, 64);
  if (IsWindowVisible(window) && std::wcscmp(title, L"Lumenfold") == 0 &&
      kind_of(window_class) == search->kind) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND lumenfold_window(bool message_box) {
  WindowSearch search{message_box ? Kind::kMessageBox : Kind::kLauncher, nullptr};
  EnumWindows(find_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND starting_window() {
  WindowSearch search{Kind::kStarting, nullptr};
  EnumWindows(find_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sends a message to a window of the launcher and gives whether it was answered. Like a person's tools, this
// one does not hang on a program that has stopped answering: it gives up after a few seconds.
bool send_briefly(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000,
                             result ? result : &ignored) != 0;
}

// Pumps this program's own messages for a while.
void pump(DWORD milliseconds) {
  const DWORD end = GetTickCount() + milliseconds;
  MSG message;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
}

// The objects of the launcher of the install directory named by the command line's second argument, made by
// a program of another account: owned by it, and open to everyone.
int squat_locks() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count != 3) return 2;
  const std::wstring dir = arguments[2];
  LocalFree(arguments);
  std::wstring sid;
  HANDLE token = nullptr;
  char user[256];
  DWORD size = 0;
  wchar_t* text = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  if (sid.empty()) return 1;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return 1;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const auto name = [&sid](const std::string& lock) {
    return L"Local\\" + std::wstring(lock.begin(), lock.end()) + L"-" + sid;
  };
  const std::string instance = lumenfold::lock_name("instance", dir);
  if (!CreateMutexW(&attributes, TRUE, name(instance).c_str()) ||
      !CreateEventW(&attributes, FALSE, FALSE, name(instance + "-show").c_str()) ||
      !CreateMutexW(&attributes, TRUE, name(lumenfold::start_lock_name(dir)).c_str()))
    return 1;
  std::printf("squatting\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

int run(int argc, char** argv);

// One command per line until standard input ends; the output of each is flushed with its end line.
int serve() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    std::vector<char*> words{const_cast<char*>("wintool")};
    for (char* word = std::strtok(line, "\t"); word; word = std::strtok(nullptr, "\t")) words.push_back(word);
    const int code = run(static_cast<int>(words.size()), words.data());
    std::printf("\x1e%d\n", code);
    std::fflush(stdout);
  }
  return 0;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "message") == 0) {
    HWND box = lumenfold_window(true);
    if (!box) return 1;
    wchar_t text[1024] = {};
    // A message box keeps its text in the static control 0xFFFF and its icon in a static control of its own
    // (0x14 on Windows, 0x440 in Wine).
    if (!send_briefly(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text))) return 2;
    bool has_icon = false;
    for (int id : {0x14, 0x440}) {
      HWND icon = GetDlgItem(box, id);
      DWORD_PTR handle = 0;
      has_icon = has_icon || (icon && IsWindowVisible(icon) &&
                              send_briefly(icon, STM_GETICON, 0, 0, &handle) && handle != 0);
    }
    const bool has_owner = GetWindow(box, GW_OWNER) != nullptr;
    std::printf("%s\nicon=%d owner=%d buttons=%d\n", utf8(text).c_str(), has_icon, has_owner,
                (GetDlgItem(box, IDOK) ? 1 : 0) + (GetDlgItem(box, IDCANCEL) ? 1 : 0) +
                    (GetDlgItem(box, IDYES) ? 1 : 0));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "wait-exit") == 0) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (!process) return 1;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    std::printf("%lu\n", code);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "window") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    RECT client{};
    GetClientRect(window, &client);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    RECT frame{};
    GetWindowRect(window, &frame);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    std::printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
    std::printf("overlapped window %d\n", (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
    std::printf("maximized %d\n", IsZoomed(window) ? 1 : 0);
    std::printf("clips children %d\n", (style & WS_CLIPCHILDREN) ? 1 : 0);
    std::printf("focus inside %d\n", GetForegroundWindow() == window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      std::printf("work %ld %ld %ld %ld\n", monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
                  monitor.rcWork.bottom);
      std::printf("monitor %ld %ld %ld %ld\n", monitor.rcMonitor.left, monitor.rcMonitor.top,
                  monitor.rcMonitor.right, monitor.rcMonitor.bottom);
    }
    HWND browser = GetWindow(window, GW_CHILD);
    if (browser) {
      RECT area{};
      GetWindowRect(browser, &area);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
      std::printf("browser %ld %ld %ld %ld visible %d\n", area.left, area.top, area.right, area.bottom,
                  IsWindowVisible(browser) ? 1 : 0);
      wchar_t page[2048] = {};
      GetWindowTextW(browser, page, 2048);
      std::printf("page %s\n", utf8(page).c_str());
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "resize") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    SetWindowPos(window, nullptr, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]), SWP_NOZORDER | SWP_NOMOVE);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "starting") == 0) {
    HWND window = starting_window();
    if (!window) return 1;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t text[256] = {};
      GetWindowTextW(child, text, 256);
      std::printf("%s\n", utf8(text).c_str());
    }
    std::printf("foreground %d\n", GetForegroundWindow() == window ? 1 : 0);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "close-starting") == 0) {
    HWND window = starting_window();
    if (!window) return 1;
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "windows") == 0) {
    EnumWindows(print_window, 0);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "close") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "move") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    SetWindowPos(window, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "minimize") == 0 || std::strcmp(argv[1], "restore") == 0 ||
                    std::strcmp(argv[1], "maximize") == 0)) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    ShowWindow(window, std::strcmp(argv[1], "minimize") == 0   ? SW_MINIMIZE
                       : std::strcmp(argv[1], "maximize") == 0 ? SW_MAXIMIZE
                                                               : SW_RESTORE);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "away-and-back") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                 300, 200, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    SetFocus(other);
    pump(500);
    const bool away = GetForegroundWindow() == other;
    SetForegroundWindow(window);
    pump(500);
    DestroyWindow(other);
    std::printf("away %d back %d\n", away ? 1 : 0, GetForegroundWindow() == window ? 1 : 0);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "click-ok") == 0 || std::strcmp(argv[1], "click-cancel") == 0)) {
    HWND box = lumenfold_window(true);
    if (!box) return 1;
    const bool ok = std::strcmp(argv[1], "click-ok") == 0;
    if (!ok) {
      // The default button is the push button that Return presses: it has the default style.
      const auto is_default = [box](int id) {
        HWND button = GetDlgItem(box, id);
        return button && (GetWindowLongPtrW(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
      };
      std::printf("default %s\n", is_default(IDCANCEL) ? "cancel" : is_default(IDOK) ? "ok" : "none");
    }
    return send_briefly(GetDlgItem(box, ok ? IDOK : IDCANCEL), BM_CLICK, 0, 0) ? 0 : 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "query-end-session") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000, &answer))
      return 1;
    std::printf("query %d\n", answer ? 1 : 0);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "end-session") == 0) {
    HWND window = lumenfold_window(false);
    if (!window) return 1;
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (!process) return 1;
    DWORD_PTR answer = 0;
    const bool answered = SendMessageTimeoutW(window, WM_ENDSESSION, std::atoi(argv[2]), ENDSESSION_LOGOFF,
                                              SMTO_NORMAL, 30000, &answer) != 0;
    const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    std::printf("answered %d ended %d\n", answered ? 1 : 0, ended ? 1 : 0);
    return answered && ended ? 0 : 1;
  }
  if (argc == 2 && (std::strcmp(argv[1], "click-yes") == 0 || std::strcmp(argv[1], "click-no") == 0)) {
    HWND box = lumenfold_window(true);
    HWND button = box ? GetDlgItem(box, std::strcmp(argv[1], "click-yes") == 0 ? IDYES : IDNO) : nullptr;
    if (!button) return 1;
    return send_briefly(button, BM_CLICK, 0, 0) ? 0 : 2;
  }
  if (argc == 4 && std::strcmp(argv[1], "record-open") == 0) {
    FILE* file = std::fopen(argv[2], "ab");
    if (!file) return 1;
    std::fprintf(file, "%s\n", argv[3]);
    std::fclose(file);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "listen") == 0) {
    WSADATA wsa{};
    WSAStartup(0x0202, &wsa);
    const SOCKET sock = testing_support::listen_on_loopback();
    if (sock == INVALID_SOCKET) return 1;
    FILE* file = std::fopen(argv[2], "wb");
    if (!file) return 1;
    std::fprintf(file, "%d\n", testing_support::port_of(sock));
    std::fclose(file);
    Sleep(INFINITE);
  }
  if (argc == 3 && std::strcmp(argv[1], "squat-locks") == 0) return squat_locks();
  std::fprintf(stderr, "usage: see the top of wintool.cpp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  return run(argc, argv);
}
