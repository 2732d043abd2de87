// Windows only: the executable's directory, Windows Sockets, pauses.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "../discovery.h"
#include "../os.h"
#include "../paths.h"
#include "os_win32.h"

namespace lumenfold {

std::wstring module_path(unsigned long initial_capacity) {
  // Paths on Windows are at most 32767 units; a buffer twice that is never filled by a whole path.
  constexpr unsigned long kLargest = 65536;
  std::wstring path;
  for (unsigned long capacity = initial_capacity < 1 ? 1 : initial_capacity;; capacity *= 2) {
    path.resize(capacity);
    const DWORD count = GetModuleFileNameW(nullptr, path.data(), capacity);
    // A count equal to the capacity means the path was cut to fit.
    if (count < capacity || capacity >= kLargest) {
      path.resize(count < capacity ? count : 0);
      return path;
    }
  }
}

PathString exe_path() {
  static const PathString path = module_path(MAX_PATH);
  return path;
}

PathString exe_dir() {
  return parent_directory(exe_path());
}

std::FILE* open_for_reading(const PathString& path) {
  return _wfopen(path.c_str(), L"rb");
}

// Any failure to tell, access denied among them, counts as absent, so that the fallback is tried.
bool path_exists(const PathString& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

SocketsSession::SocketsSession() {
  WSADATA wsa{};
  // Without sockets every probe fails, and the run ends in the message that fits.
  WSAStartup(0x0202, &wsa);
}

SocketsSession::~SocketsSession() {
  WSACleanup();
}

bool port_open(int port) {
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  closesocket(sock);
  return ok;
}

void pause_milliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace lumenfold
