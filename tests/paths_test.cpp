#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using lumenfold::PathString;

struct PathCase {
  PathString path;
  PathString parent;
  PathString file_name;
};

// The launcher's own path helpers agree with the standard path library on the paths it meets.
TEST(Paths, SplitLikeThePathLibrary) {
  const PathCase cases[] = {
#ifdef _WIN32
      {L"C:\\Lumenfold.exe", L"C:\\", L"Lumenfold.exe"},
      {L"D:\\Apps\\Viewer\\Lumenfold.exe", L"D:\\Apps\\Viewer", L"Lumenfold.exe"},
      {L"D:\\Apps\\My Viewer\\\\Lumenfold.exe", L"D:\\Apps\\My Viewer", L"Lumenfold.exe"},
      {L"D:/Apps/Viewer/Lumenfold.exe", L"D:/Apps/Viewer", L"Lumenfold.exe"},
      {L"\\\\server\\share\\Lumenfold.exe", L"\\\\server\\share", L"Lumenfold.exe"},
      {L"C:\\", L"C:\\", L""},
#endif
      {LUMENFOLD_PATH("/opt/lumenfold/lumenfold"), LUMENFOLD_PATH("/opt/lumenfold"),
       LUMENFOLD_PATH("lumenfold")},
      {LUMENFOLD_PATH("/lumenfold"), LUMENFOLD_PATH("/"), LUMENFOLD_PATH("lumenfold")},
      {LUMENFOLD_PATH("/a//b/"), LUMENFOLD_PATH("/a//b"), LUMENFOLD_PATH("")},
      {LUMENFOLD_PATH("lumenfold"), LUMENFOLD_PATH(""), LUMENFOLD_PATH("lumenfold")},
      {LUMENFOLD_PATH(""), LUMENFOLD_PATH(""), LUMENFOLD_PATH("")},
  };
  for (const PathCase& each : cases) {
    const std::filesystem::path standard(each.path);
    EXPECT_EQ(lumenfold::parent_directory(each.path), each.parent);
    EXPECT_EQ(standard.parent_path().native(), each.parent);
    EXPECT_EQ(lumenfold::file_name(each.path), each.file_name);
    EXPECT_EQ(standard.filename().native(), each.file_name);
  }
}

TEST(Paths, JoinAddsASeparatorOnlyWhenNeeded) {
  const PathString name = LUMENFOLD_PATH("launcher.port");
  const std::pair<PathString, PathString> cases[] = {
#ifdef _WIN32
      {L"C:\\", L"C:\\launcher.port"},
      {L"D:\\Apps\\Viewer", L"D:\\Apps\\Viewer\\launcher.port"},
      {L"D:\\Apps\\Viewer\\", L"D:\\Apps\\Viewer\\launcher.port"},
#else
      {"/", "/launcher.port"},
      {"/opt/app", "/opt/app/launcher.port"},
      {"/opt/app/", "/opt/app/launcher.port"},
#endif
  };
  for (const auto& [dir, joined] : cases) {
    EXPECT_EQ(lumenfold::join_path(dir, name), joined);
    EXPECT_EQ((std::filesystem::path(dir) / name).native(), joined);
  }
}

TEST(StartLockName, NamesEachDirectoryApartInAFewCharacters) {
  const PathString dir = LUMENFOLD_PATH("/opt/Lumenfold apps/Viewer \xCE\x95");
  const std::string name = lumenfold::start_lock_name(dir);
  EXPECT_EQ(name.size(), 32u);
  EXPECT_EQ(name.rfind("lumenfold-start-", 0), 0u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 16), std::string::npos) << name;
  EXPECT_EQ(lumenfold::start_lock_name(dir), name);
  EXPECT_NE(lumenfold::start_lock_name(dir + LUMENFOLD_PATH("2")), name);
  EXPECT_NE(lumenfold::start_lock_name(LUMENFOLD_PATH("/opt/Lumenfold apps/Viewer")), name);
}

// One profile per install directory, named by the install's digits under the launcher's folder. The digits
// here were worked out apart from the code, from FNV-1a's definition; the same on both builds, as these
// paths' UTF-16 units are their bytes.
TEST(AppProfileFolder, OneFolderPerInstallDirectoryNamedByItsDigits) {
  const PathString viewer = LUMENFOLD_PATH("/opt/Lumenfold apps/Viewer");
  EXPECT_EQ(lumenfold::install_digits(viewer), "1D93CB5A84BB6179");
  EXPECT_EQ(lumenfold::install_digits(viewer + LUMENFOLD_PATH("2")), "FD83D5CF8A665271");
  // The worked example that installers follow (docs/writing-a-host.md): the AppUserModelID of
  // C:\Program Files\Acme Notes\Lumenfold.exe is Lumenfold.D8DA8AA810CDCADE.
  EXPECT_EQ(lumenfold::install_digits(LUMENFOLD_PATH("c:\\program files\\acme notes")), "D8DA8AA810CDCADE");
#ifdef _WIN32
  EXPECT_EQ(lumenfold::app_profile_folder(L"C:\\Users\\u\\AppData\\Roaming\\Lumenfold.exe", viewer),
            L"C:\\Users\\u\\AppData\\Roaming\\Lumenfold.exe\\1D93CB5A84BB6179");
#else
  EXPECT_EQ(lumenfold::app_profile_folder("/home/u/.local/share/lumenfold", viewer),
            "/home/u/.local/share/lumenfold/1D93CB5A84BB6179");
#endif
}

}  // namespace
