/*
 * Checks how a suggested name becomes a plain file name within a byte limit, and how a name
 * already taken gets a number. The two functions work in sequence: safe_file_name cleans and
 * shortens, then free_file_name looks for a free variant under the same limit. A predicate stands
 * in for the directory, so the tests need no files.
 */
#include "file_names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SafeFileName, KeepsOnlyAPlainName) {
  // Both kinds of slash separate folders, and only the last part stays. Leading dots, control
  // characters and trailing dots and spaces go; when nothing is left, the name is "download".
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
    EXPECT_EQ(lumenfold::safe_file_name(suggested, lumenfold::kLongestFileName), expected) << suggested;
}

// The limit counts bytes, not letters: a cut at byte 251 would split the 126th letter.
TEST(SafeFileName, ALongNameIsCutWithoutBreakingALetterAndKeepsItsExtension) {
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "é";  // two bytes each
  // 251 bytes are left for the letters: 125 whole ones.
  EXPECT_EQ(lumenfold::safe_file_name(long_name + ".txt", lumenfold::kLongestFileName),
            long_name.substr(0, 250) + ".txt");
}

// The engine writes to the name and ".wkdownload" first: a name of 300 bytes must leave room for those 11.
TEST(SafeFileName, LeavesRoomForATemporaryEnding) {
  const size_t longest = lumenfold::kLongestFileName - 11;
  const std::string name = lumenfold::safe_file_name(std::string(300, 'n') + ".csv", longest);
  EXPECT_EQ(name, std::string(longest - 4, 'n') + ".csv");
  // Only the unnumbered name is taken, so the search stops at 1.
  const std::string numbered =
      lumenfold::free_file_name(name, longest, [&name](const std::string& each) { return each == name; });
  // The number must fit the limit too: " (1)" and ".csv" take 8 bytes, so four more letters go.
  EXPECT_EQ(numbered, std::string(longest - 8, 'n') + " (1).csv");
}

TEST(FreeFileName, NumbersTheNameBeforeItsExtension) {
  std::set<std::string> existing;
  // Captures existing by reference, so each new assignment below changes what counts as taken.
  const auto taken = [&](const std::string& name) { return existing.count(name) > 0; };
  EXPECT_EQ(lumenfold::free_file_name("report.csv", lumenfold::kLongestFileName, taken), "report.csv");
  existing = {"report.csv"};
  EXPECT_EQ(lumenfold::free_file_name("report.csv", lumenfold::kLongestFileName, taken), "report (1).csv");
  existing = {"report.csv", "report (1).csv"};
  EXPECT_EQ(lumenfold::free_file_name("report.csv", lumenfold::kLongestFileName, taken), "report (2).csv");
  existing = {"README"};
  EXPECT_EQ(lumenfold::free_file_name("README", lumenfold::kLongestFileName, taken), "README (1)");
  // Only the last ending counts as the extension, so the number lands before ".gz".
  existing = {"archive.tar.gz"};
  EXPECT_EQ(lumenfold::free_file_name("archive.tar.gz", lumenfold::kLongestFileName, taken),
            "archive.tar (1).gz");
  // When every name is taken the search must still end, and an empty string reports that none was
  // found.
  EXPECT_EQ(
      lumenfold::free_file_name("x", lumenfold::kLongestFileName, [](const std::string&) { return true; }),
      "");
}

}  // namespace
