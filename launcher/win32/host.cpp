// Windows only: the host started with CreateProcessW inside a job object of its own, and the end of that job.
// A windowless interpreter has no gentle way to be asked to stop, so the job ends the host and everything it
// started at once; and since the launcher holds the job's only handle, the system ends the job when the
// launcher ends in any way (Task Manager, a crash).
#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "../host.h"
#include "../os.h"

namespace lumenfold {

namespace {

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

// The failures of CreateProcessW that come of the interpreter's file itself; any other is the launcher's.
bool interpreter_could_not_run(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
         error == ERROR_BAD_EXE_FORMAT || error == ERROR_INVALID_NAME;
}

class JobHost : public Host {
 public:
  JobHost(HANDLE process, HANDLE job) : process_(process), job_(job) {}
  ~JobHost() override { stop(1); }
  JobHost(const JobHost&) = delete;
  JobHost& operator=(const JobHost&) = delete;

  long long exit_code() override {
    DWORD code = 0;
    if (!process_ || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_, &code))
      return kHostRunning;
    return code;
  }

  void stop(int exit_code) override {
    if (!process_) return;
    TerminateJobObject(job_, static_cast<UINT>(exit_code));
    CloseHandle(std::exchange(job_, nullptr));
    WaitForSingleObject(process_, static_cast<DWORD>(kStopGraceMilliseconds));
    CloseHandle(std::exchange(process_, nullptr));
  }

 private:
  HANDLE process_;
  HANDLE job_;
};

}  // namespace

HostStart start_host(const PathString& dir) {
  const std::wstring command = command_line(host_command(dir));
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> mutable_command(command.begin(), command.end());
  mutable_command.push_back(L'\0');
  HANDLE job = new_job();
  if (!job) return {nullptr, HostStart::kNoGuarantee};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended until it is in its job: nothing it does, no worker it starts, runs outside the job.
  if (!CreateProcessW(nullptr, mutable_command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, dir.c_str(), &startup, &process)) {
    const DWORD error = GetLastError();
    CloseHandle(job);
    SetLastError(error);
    return {nullptr, interpreter_could_not_run(error) ? HostStart::kNoInterpreter : HostStart::kNoGuarantee};
  }
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    // A host outside the job could outlive the launcher: it never runs.
    const DWORD error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, static_cast<DWORD>(kStopGraceMilliseconds));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    SetLastError(error);
    return {nullptr, HostStart::kNoGuarantee};
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return {std::make_unique<JobHost>(process.hProcess, job), HostStart::kNone};
}

}  // namespace lumenfold
