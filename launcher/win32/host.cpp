// Windows only: starting the host with CreateProcessW inside a job object of its own, and ending that job.
// A windowless interpreter has no gentle way to be asked to stop, so the job ends the host and everything it
// started at once; and since the launcher holds the job's only handle, the system ends the job when the
// launcher ends in any way (Task Manager, a crash).
#include <windows.h>

#include <map>
#include <vector>

#include "../host.h"
#include "../os.h"

namespace lumenfold {

namespace {

// Each started host's job.
std::map<HANDLE, HANDLE>& jobs() {
  static std::map<HANDLE, HANDLE> started;
  return started;
}

HANDLE new_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

HostHandle start_host(const PathString& dir) {
  const std::wstring command = command_line(host_command(dir));
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> mutable_command(command.begin(), command.end());
  mutable_command.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  HANDLE job = new_job();
  // Suspended until it is in its job, so that nothing it starts escapes it.
  if (!CreateProcessW(nullptr, mutable_command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, dir.c_str(), &startup, &process)) {
    if (job) CloseHandle(job);
    return nullptr;
  }
  if (job && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  if (job) jobs()[process.hProcess] = job;
  return process.hProcess;
}

long long host_exit_code(HostHandle host) {
  DWORD code = 0;
  if (WaitForSingleObject(host, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(host, &code)) return kHostRunning;
  return code;
}

void stop_host(HostHandle host, int exit_code) {
  const auto job = jobs().find(host);
  if (job != jobs().end()) {
    TerminateJobObject(job->second, static_cast<UINT>(exit_code));
    CloseHandle(job->second);
    jobs().erase(job);
  } else {
    TerminateProcess(host, static_cast<UINT>(exit_code));
  }
  WaitForSingleObject(host, static_cast<DWORD>(kStopGraceMilliseconds));
  CloseHandle(host);
}

}  // namespace lumenfold
