// Windows only: the owner of a loopback listener, from the system's table of TCP listeners and the token of
// the process that holds it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include "listeners.h"

#include <cstring>
#include <vector>

#include "../listeners.h"
#include "../os.h"

namespace lumenfold {

bool owner_counts_as_own(PSID owner, PSID user) {
  if (!owner || !IsValidSid(owner)) return false;
  if (IsWellKnownSid(owner, WinLocalSystemSid)) return true;
  return user && IsValidSid(user) && EqualSid(owner, user);
}

namespace {

// The TOKEN_USER of a process, in a buffer of its own; empty when it cannot be read.
std::vector<BYTE> token_user_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) buffer.clear();
  return buffer;
}

PSID sid_in(std::vector<BYTE>& token_user) {
  return token_user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

// Another user's process does not open for us: then its owner cannot be told.
std::vector<BYTE> token_user_of_process(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  std::vector<BYTE> token_user = token_user_of(process);
  CloseHandle(process);
  return token_user;
}

// The system's table of TCP listeners for one address family, with their processes; empty when it cannot be
// read. It may grow between asking its size and reading it, so the size is asked again a few times.
std::vector<BYTE> listener_table(ULONG family) {
  std::vector<BYTE> table;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                             TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == NO_ERROR) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    table.resize(size);
  }
  return {};
}

bool same_port(DWORD table_port, int port) {
  return ntohs(static_cast<u_short>(table_port)) == port;
}

// The listening sockets on port, IPv4 and IPv6, and whether each one's process runs as the user or as
// LocalSystem. Another user's process does not open for us: its owner cannot be told.
std::vector<ListeningSocket> listening_sockets(int port) {
  std::vector<ListeningSocket> sockets;
  std::vector<BYTE> user = token_user_of(GetCurrentProcess());
  auto own = [&](DWORD process) {
    std::vector<BYTE> owner = token_user_of_process(process);
    return owner_counts_as_own(sid_in(owner), sid_in(user));
  };
  std::vector<BYTE> ipv4 = listener_table(AF_INET);
  if (!ipv4.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(ipv4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (!same_port(row.dwLocalPort, port)) continue;
      const auto* address = reinterpret_cast<const unsigned char*>(&row.dwLocalAddr);
      sockets.push_back({std::vector<unsigned char>(address, address + 4), own(row.dwOwningPid)});
    }
  }
  std::vector<BYTE> ipv6 = listener_table(AF_INET6);
  if (!ipv6.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(ipv6.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (!same_port(row.dwLocalPort, port)) continue;
      sockets.push_back(
          {std::vector<unsigned char>(row.ucLocalAddr, row.ucLocalAddr + 16), own(row.dwOwningPid)});
    }
  }
  return sockets;
}

}  // namespace

bool listener_is_own(int port, LoopbackName name) {
  return loopback_listener_is_own(listening_sockets(port), name);
}

}  // namespace lumenfold
