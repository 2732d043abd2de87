// Stands in for the bundled interpreter in Windows tests. It writes host-command.txt in its working directory
// (its command line, working directory and process id, one a line, UTF-8), adds its process id as a line to
// hosts-started.txt there (so that every start is counted), then does what the first line of
// the script it was given says: "ready" listens on a loopback port and writes launcher.port there; "two-step"
// does the same but writes the port's first two digits, and the whole port a moment later; "exit" ends at
// once with code 3; "worker" starts a worker, itself again in the folder "worker" on a script that says
// "wait", writes the worker's process id to worker.txt, and waits; "ready-then-exit" is ready, then ends with
// code 5 once stop-now.txt appears; "ready-after N" is ready N ms after its start, as a real app that loads
// its modules first; "ready-when-told" is ready once go-now.txt appears, as such an app whose start takes as
// long as the test needs; "hand-over" starts itself again beside it on a script that says "ready-then-exit"
// (the server it hands over to, in its job), writes that server's process id to server.txt, and ends with 0
// once the server has written launcher.port; anything else waits. A host that is not told to end waits
// forever.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "loopback_listener.h"

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

// Written beside, then moved over, so a reader never sees a part.
void write_whole(const std::wstring& name, const std::string& text) {
  const std::wstring temporary = name + L".tmp";
  {
    std::ofstream file(temporary.c_str(), std::ios::binary | std::ios::trunc);
    file << text;
  }
  MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Starts this program again on script in folder (null: this one's), inside the same job; its process id, or
// 0.
DWORD start_self(const wchar_t* folder, const wchar_t* script) {
  wchar_t self[4096] = {};
  GetModuleFileNameW(nullptr, self, 4096);
  std::wstring command = L"\"" + std::wstring(self) + L"\" " + script;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                      &started))
    return 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return started.dwProcessId;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  wchar_t directory[4096] = {};
  GetCurrentDirectoryW(4096, directory);
  // Whether the first thing the host does already runs inside a job: a launcher that puts it there later
  // lets its first steps, and any worker they start, escape.
  BOOL in_job = FALSE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
  write_whole(L"host-command.txt", utf8(GetCommandLineW()) + "\n" + utf8(directory) + "\n" +
                                       std::to_string(GetCurrentProcessId()) + "\n" +
                                       (in_job ? "in a job" : "in no job") + "\n");
  std::ofstream(L"hosts-started.txt", std::ios::binary | std::ios::app) << GetCurrentProcessId() << "\n";

  std::string script;
  if (count >= 2) std::getline(std::ifstream(arguments[1], std::ios::binary), script);
  if (script.rfind("exit", 0) == 0) return 3;
  if (script.rfind("worker", 0) == 0) {
    CreateDirectoryW(L"worker", nullptr);
    std::ofstream(L"worker\\script.txt", std::ios::binary | std::ios::trunc) << "wait\n";
    const DWORD worker = start_self(L"worker", L"script.txt");
    if (worker) write_whole(L"worker.txt", std::to_string(worker) + "\n");
  }
  if (script.rfind("hand-over", 0) == 0) {
    std::ofstream(L"server-script.txt", std::ios::binary | std::ios::trunc) << "ready-then-exit\n";
    const DWORD server = start_self(nullptr, L"server-script.txt");
    if (!server) return 4;
    write_whole(L"server.txt", std::to_string(server) + "\n");
    while (GetFileAttributesW(L"launcher.port") == INVALID_FILE_ATTRIBUTES) Sleep(50);
    return 0;
  }
  if (script.rfind("ready-after ", 0) == 0) {
    Sleep(static_cast<DWORD>(std::atoi(script.c_str() + 12)));
    script = "ready";
  }
  if (script.rfind("ready-when-told", 0) == 0) {
    while (GetFileAttributesW(L"go-now.txt") == INVALID_FILE_ATTRIBUTES) Sleep(50);
    script = "ready";
  }
  const bool then_exit = script.rfind("ready-then-exit", 0) == 0;
  if (script.rfind("ready", 0) == 0 || script.rfind("two-step", 0) == 0) {
    WSADATA wsa{};
    WSAStartup(0x0202, &wsa);
    const std::string port = std::to_string(testing_support::port_of(testing_support::listen_on_loopback()));
    if (script.rfind("two-step", 0) == 0) {
      std::ofstream(L"launcher.port", std::ios::binary | std::ios::trunc) << port.substr(0, 2);
      Sleep(800);
      std::ofstream(L"launcher.port", std::ios::binary | std::ios::trunc) << port << "\n";
    } else {
      write_whole(L"launcher.port", port + "\n");
    }
  }
  while (then_exit && GetFileAttributesW(L"stop-now.txt") == INVALID_FILE_ATTRIBUTES) Sleep(50);
  if (then_exit) return 5;
  Sleep(INFINITE);
  return 0;
}
