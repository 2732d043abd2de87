// Windows only: starting the host with CreateProcessW and stopping it with TerminateProcess.
#include <windows.h>

#include <vector>

#include "../host.h"
#include "../os.h"

namespace lumenfold {

HostHandle start_host(const PathString& dir) {
  const std::wstring command = command_line(host_command(dir));
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> mutable_command(command.begin(), command.end());
  mutable_command.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, mutable_command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      dir.c_str(), &startup, &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

// The handle stays open until the launcher exits, so it always names the process that was started.
void stop_host(HostHandle host, int exit_code) {
  TerminateProcess(host, static_cast<UINT>(exit_code));
}

}  // namespace lumenfold
