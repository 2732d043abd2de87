/*
 * Makes files and folders for tests and reads them back. A test typically creates a TempDir,
 * writes below its path with write_file or write_script, and compares what read_file, lines_of or
 * count_lines return. Failed writes throw, so a test stops at its broken setup, while failed reads
 * give an empty string.
 */
#include "support.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace testing_support {

TempDir::TempDir(const std::string& name_part) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() /
        fs::u8path(name_part + " " + std::to_string(random()) + std::to_string(attempt));
    // create_directory returns false when the name already exists, so the loop tries another and
    // never adopts a folder it did not make, which the destructor would delete.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload is needed here, because an exception leaving a destructor would end
  // the test program.
  fs::remove_all(path_, error);
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // A link (the install layout's interpreter points at the system's) is replaced, never written through.
  if (fs::is_symlink(path)) fs::remove(path);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    // For "ab\r\n" end is 3 and length 2. The end > start test keeps an empty line from looking at
    // the character before it. Text after the last line feed is dropped.
    const auto length = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

size_t count_lines(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = lines_of(text);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::string read_file(const fs::path& path) {
  // A file of /proc whose process ends while it is read fails to read (ESRCH), which the stream throws for.
  try {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::string();
  }
}

void write_script(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace testing_support
