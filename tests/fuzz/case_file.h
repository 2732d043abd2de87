// The port file of the differential and fuzzing runs.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace port_fuzz {

// The port file, open for writing for the whole run: each case is one write and one change of size. Opening
// and truncating a file for every case cost a flush of its blocks each time on ext4 (its guard against a
// replace-by-truncate losing data), and two Wine server calls more each time under Wine; the file read_port
// opens is as real either way.
class CaseFile {
 public:
  explicit CaseFile(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the port file");
#else
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the port file");
#endif
  }
  ~CaseFile() {
#ifdef _WIN32
    CloseHandle(handle_);
#else
    close(fd_);
#endif
  }
  CaseFile(const CaseFile&) = delete;
  CaseFile& operator=(const CaseFile&) = delete;

  void hold(const std::string& bytes) {
#ifdef _WIN32
    DWORD written = 0;
    LARGE_INTEGER start{};
    const bool ok = SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) &&
                    WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && SetEndOfFile(handle_);
#else
    const bool ok = pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                    ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
#endif
    if (!ok) throw std::runtime_error("cannot write the port file");
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace port_fuzz
