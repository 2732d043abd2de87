#include "file_names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SafeFileName, KeepsOnlyAPlainName) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.csv", "report.csv"},
      {"Bericht für März.pdf", "Bericht für März.pdf"},
      {"../../.bashrc", "bashrc"},
      {"..\\..\\Startup\\run.bat", "run.bat"},
      {"/etc/passwd", "passwd"},
      {".hidden", "hidden"},
      {"name\nwith\tcontrols\x7F.txt", "namewithcontrols.txt"},
      {"trailing. . ", "trailing"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
  };
  for (const auto& [suggested, expected] : cases)
    EXPECT_EQ(lumenfold::safe_file_name(suggested), expected) << suggested;
}

TEST(SafeFileName, ALongNameIsCutWithoutBreakingALetterAndKeepsItsExtension) {
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "é";  // two bytes each
  // 251 bytes are left for the letters: 125 whole ones.
  EXPECT_EQ(lumenfold::safe_file_name(long_name + ".txt"), long_name.substr(0, 250) + ".txt");
}

TEST(FreeFileName, NumbersTheNameBeforeItsExtension) {
  std::set<std::string> existing;
  const auto taken = [&](const std::string& name) { return existing.count(name) > 0; };
  EXPECT_EQ(lumenfold::free_file_name("report.csv", taken), "report.csv");
  existing = {"report.csv"};
  EXPECT_EQ(lumenfold::free_file_name("report.csv", taken), "report (1).csv");
  existing = {"report.csv", "report (1).csv"};
  EXPECT_EQ(lumenfold::free_file_name("report.csv", taken), "report (2).csv");
  existing = {"README"};
  EXPECT_EQ(lumenfold::free_file_name("README", taken), "README (1)");
  existing = {"archive.tar.gz"};
  EXPECT_EQ(lumenfold::free_file_name("archive.tar.gz", taken), "archive.tar (1).gz");
  EXPECT_EQ(lumenfold::free_file_name("x", [](const std::string&) { return true; }), "");
}

}  // namespace
