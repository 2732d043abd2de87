/*
 * Checks how the host's interpreter and script paths are chosen and how they become a command
 * line. The parameterized test builds a real directory for each case, calls host_command on it and
 * compares both paths with the layout's first choice or fallback. The two choices are independent,
 * so a case can expect the first interpreter with the fallback script. The remaining tests need no
 * files: one passes a root without the app in it, the other a ready-made command.
 */
#include "host.h"

#include <gtest/gtest.h>

#include "support.h"

namespace {

using lumenfold::host_command;
using lumenfold::kHostLayout;
using lumenfold::PathString;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Bit flags, combined with | into the present field of a case.
enum Present {
  kInterpreter = 1,
  kFallbackInterpreter = 2,
  kInterpreterDirectory = 4,
  kScript = 8,
  kFallbackScript = 16
};

struct CandidateCase {
  const char* name;
  int present;
  bool expect_first_interpreter;
  bool expect_first_script;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const CandidateCase& value, std::ostream* out) {
  *out << value.name;
}

class HostCommandTest : public ::testing::TestWithParam<CandidateCase> {};

// Lays out what the case names, as files, or a directory where the interpreter should be.
void lay_out(const PathString& dir, int present) {
  if (present & kInterpreter) write_file(dir + kHostLayout.interpreter, "");
  // Takes the same path as the interpreter file, so a case sets at most one of these two flags.
  if (present & kInterpreterDirectory) fs::create_directories(dir + kHostLayout.interpreter);
  if (present & kFallbackInterpreter) write_file(dir + kHostLayout.fallback_interpreter, "");
  if (present & kScript) write_file(dir + kHostLayout.script, "");
  if (present & kFallbackScript) write_file(dir + kHostLayout.fallback_script, "");
}

TEST_P(HostCommandTest, PicksTheFirstChoiceOnlyWhenItExists) {
  const TempDir temp("lumenfold host with spaces");
  const PathString dir = temp.path().native();
  lay_out(dir, GetParam().present);
  const lumenfold::HostCommand command = host_command(dir);
  // Existence alone decides: a directory at the interpreter's path still counts as the first
  // choice. With nothing present the fallback is expected, although it doesn't exist either.
  EXPECT_EQ(command.python, dir + (GetParam().expect_first_interpreter ? kHostLayout.interpreter
                                                                       : kHostLayout.fallback_interpreter));
  EXPECT_EQ(command.script,
            dir + (GetParam().expect_first_script ? kHostLayout.script : kHostLayout.fallback_script));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HostCommandTest,
    ::testing::Values(
        CandidateCase{"BothFirstChoices", kInterpreter | kScript, true, true},
        CandidateCase{"AllFour", kInterpreter | kFallbackInterpreter | kScript | kFallbackScript, true, true},
        CandidateCase{"OnlyFallbackInterpreter", kFallbackInterpreter | kScript, false, true},
        CandidateCase{"Nothing", 0, false, false},
        CandidateCase{"DirectoryAsInterpreter", kInterpreterDirectory | kScript, true, true},
        CandidateCase{"OnlyFallbackScript", kInterpreter | kFallbackScript, true, false}),
    [](const ::testing::TestParamInfo<CandidateCase>& info) { return info.param.name; });

TEST(HostCommand, PathsAreConcatenatedWithoutAnySeparatorAdded) {
  // A directory that ends in a separator, as a drive root does, gives a doubled one.
#ifdef _WIN32
  const PathString root = L"C:\\";
#else
  const PathString root = "/nonexistent-lumenfold-root/";
#endif
  // Neither first choice is expected under this root, so both results are fallbacks, and the
  // comparison shows the root joined to them unchanged.
  const lumenfold::HostCommand command = host_command(root);
  EXPECT_EQ(command.python, root + kHostLayout.fallback_interpreter);
  EXPECT_EQ(command.script, root + kHostLayout.fallback_script);
}

// The paths contain spaces, so each needs its own quotes to stay one argument; the flag follows
// unquoted. They are only text here, which lets the drive-letter form run on Linux too.
TEST(CommandLine, QuotesBothPathsAndAddsTheFlag) {
  const lumenfold::HostCommand command{LUMENFOLD_PATH("D:\\Apps\\My Viewer\\python\\pythonw.exe"),
                                       LUMENFOLD_PATH("D:\\Apps\\My Viewer\\scripts\\launcher_host.py")};
  EXPECT_EQ(lumenfold::command_line(command),
            LUMENFOLD_PATH("\"D:\\Apps\\My Viewer\\python\\pythonw.exe\" "
                           "\"D:\\Apps\\My Viewer\\scripts\\launcher_host.py\" --no-browser"));
}

}  // namespace
