/*
 * Checks the path, port file and text helpers of the Windows build against the running test
 * program and literal paths. The module path is compared with itself from different starting
 * buffer sizes, and the port file is read from the real root of drive C.
 */
#include "win32/os_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "discovery.h"
#include "os.h"
#include "paths.h"
#include "support.h"

namespace {

TEST(ModulePath, GrowsItsBufferUntilTheWholePathFits) {
  const std::wstring whole = lumenfold::module_path(MAX_PATH);
  ASSERT_GT(whole.size(), 8u);
  EXPECT_EQ(whole.substr(whole.size() - 14), L"core_tests.exe");
  // Starting far too small gives the same, uncut path.
  EXPECT_EQ(lumenfold::module_path(4), whole);
  // A buffer of exactly the path's length has no room for the terminating null, so the call cuts
  // the path and one more round is needed.
  EXPECT_EQ(lumenfold::module_path(static_cast<unsigned long>(whole.size())), whole);
  EXPECT_EQ(lumenfold::exe_dir(), lumenfold::parent_directory(whole));
}

struct ParentCase {
  const wchar_t* path;
  const wchar_t* parent;
};

TEST(ParentDirectory, ADriveRootKeepsItsSeparator) {
  const ParentCase cases[] = {
      {L"C:\\Lumenfold.exe", L"C:\\"},
      {L"D:\\Apps\\Viewer\\Lumenfold.exe", L"D:\\Apps\\Viewer"},
      {L"D:\\Apps\\My Viewer\\Lumenfold.exe", L"D:\\Apps\\My Viewer"},
      {L"", L""},
  };
  for (const ParentCase& each : cases)
    EXPECT_EQ(lumenfold::parent_directory(each.path), each.parent) << each.path;
}

TEST(ReadPort, ADriveRootHoldsThePortFileDirectly) {
  const std::filesystem::path file = L"C:\\launcher.port";
  testing_support::write_file(file, "4321\r\n");
  EXPECT_EQ(lumenfold::read_port(L"C:\\"), 4321);
  std::filesystem::remove(file);
}

TEST(Widen, ConvertsUtf8) {
  EXPECT_EQ(lumenfold::widen("Lumenfold"), L"Lumenfold");
  // CE 95, CE BB and E6 BC A2 are two, two and three bytes: with the space, eight bytes become
  // four wide characters.
  EXPECT_EQ(lumenfold::widen("\xCE\x95\xCE\xBB \xE6\xBC\xA2"), L"\u0395\u03BB \u6F22");
  EXPECT_EQ(lumenfold::widen(""), L"");
}

}  // namespace
