/*
 * Runs the parser over a table of argument lists, then checks the usage text, the version option
 * and the version line. No test touches the disk or the real working directory, because the parser
 * works on text and takes the directory as an argument.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

// One command line and what it should parse to. The version flag is not among the fields; it has
// tests of its own further down.
struct LineCase {
  // Becomes part of the test's name through the lambda at the end of the table, so it must be
  // unique and use only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> args;
  bool automation;
  bool help;
  std::optional<std::string> folder;
  std::string error;
};

class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, ReadsOptionsAndTheFolder) {
  const LineCase& c = GetParam();
  // The fixed working directory shows up in the expected folders of the relative cases: "shop"
  // becomes "/work/here/shop".
  const CommandLine line = parse_command_line(c.args, "/work/here");
  EXPECT_EQ(line.automation, c.automation);
  EXPECT_EQ(line.help, c.help);
  EXPECT_EQ(line.folder, c.folder);
  EXPECT_EQ(line.error, c.error);
}

// Mistakes are listed with the folder they leave behind, since parsing goes on after an error: an
// unknown option before "/srv" still sets the folder, and of "/a" and "/b" the first is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        LineCase{"nothing", {}, false, false, std::nullopt, ""},
        LineCase{"absolute_folder", {"/srv/shop"}, false, false, "/srv/shop", ""},
        LineCase{"trailing_slash_dropped", {"/srv/shop/"}, false, false, "/srv/shop", ""},
        LineCase{"relative_folder", {"shop"}, false, false, "/work/here/shop", ""},
        LineCase{"dot_is_cwd", {"."}, false, false, "/work/here", ""},
        LineCase{"dot_dot_resolved", {"../shop/./src"}, false, false, "/work/shop/src", ""},
        LineCase{"filesystem_root", {"/"}, false, false, "/", ""},
        LineCase{"automation_and_folder", {"--automation", "/srv/shop"}, true, false, "/srv/shop", ""},
        LineCase{"folder_then_automation", {"/srv/shop", "--automation"}, true, false, "/srv/shop", ""},
        LineCase{"help", {"--help"}, false, true, std::nullopt, ""},
        LineCase{"short_help", {"-h"}, false, true, std::nullopt, ""},
        LineCase{"unknown_option",
                 {"--frobnicate", "/srv"},
                 false,
                 false,
                 "/srv",
                 "unknown option '--frobnicate'"},
        LineCase{"unknown_short_option", {"-x"}, false, false, std::nullopt, "unknown option '-x'"},
        LineCase{"dash_dash_ends_options", {"--", "--odd-name"}, false, false, "/work/here/--odd-name", ""},
        LineCase{"two_folders", {"/a", "/b"}, false, false, "/a", "only one FOLDER may be given"},
        LineCase{"empty_folder", {""}, false, false, std::nullopt, "FOLDER must not be empty"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(CommandLineUsage, NamesTheFolderAndEveryOption) {
  const std::string usage = usage_text();
  // rfind with position 0 can match only at the very start, so this checks that the usage begins
  // with the synopsis.
  EXPECT_EQ(usage.rfind("Usage: glimra-code-viewer [OPTION]... [FOLDER]\n", 0), 0u);
  EXPECT_NE(usage.find("--help"), std::string::npos);
  EXPECT_NE(usage.find("--automation"), std::string::npos);
  EXPECT_NE(usage.find("--version"), std::string::npos);
}

TEST(CommandLineVersion, IsAnOptionBeforeDashDashAndAFolderAfter) {
  const CommandLine asked = parse_command_line({"--version"}, "/work/here");
  EXPECT_TRUE(asked.version);
  EXPECT_FALSE(asked.help);
  EXPECT_EQ(asked.error, "");
  EXPECT_EQ(asked.folder, std::nullopt);

  // After "--" the same word is a relative folder name, so it is joined to the working directory
  // and the flag stays false.
  const CommandLine named = parse_command_line({"--", "--version"}, "/work/here");
  EXPECT_FALSE(named.version);
  EXPECT_EQ(named.folder, "/work/here/--version");

  // Only the long form: a lone "-v" stays an unknown option.
  EXPECT_EQ(parse_command_line({"-v"}, "/work/here").error, "unknown option '-v'");
}

TEST(CommandLineVersion, PrintsTheNameAndVersionOnOneLine) {
  // The number is written out here, so this line has to change together with the version in
  // AppMetadata.
  EXPECT_EQ(version_text(), "glimra-code-viewer 0.1.0\n");
}

}  // namespace
}  // namespace glimra
