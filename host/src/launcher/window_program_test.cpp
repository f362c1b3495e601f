/*
 * Lays out small build and install trees in temporary folders and asks find_window_program for the
 * path from each. Nothing is run; only the files' places and execute permission matter.
 */
#include "launcher/window_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace glimra {
namespace {

using test_support::TempDir;

// Makes an executable file; the mode is set explicitly because the lookup skips files without
// execute permission.
void program_at(const TempDir& dir, const std::string& rel) {
  dir.put(rel, "#!/bin/sh\n");
  ASSERT_EQ(::chmod((dir / rel).c_str(), 0755), 0);
}

TEST(WindowProgram, BesideTheProgramInABuildTreeElseUnderLibWhenInstalled) {
  TempDir build;
  program_at(build, "host/glimra-code-viewer");
  program_at(build, "host/glimra-code-viewer-window");
  const auto beside = find_window_program(build / "host/glimra-code-viewer");
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(*beside, build / "host/glimra-code-viewer-window");

  TempDir usr;
  program_at(usr, "bin/glimra-code-viewer");
  program_at(usr, "lib/glimra-code-viewer/glimra-code-viewer-window");
  const auto installed = find_window_program(usr / "bin/glimra-code-viewer");
  ASSERT_TRUE(installed) << installed.error();
  // The path comes back as it was joined, with ".." left in.
  EXPECT_EQ(*installed, usr / "bin/../lib/glimra-code-viewer/glimra-code-viewer-window");
}

TEST(WindowProgram, AFileThatCannotRunIsNotTheWindowsProgram) {
  TempDir usr;
  // In the right place but never made executable, so the search goes on and the error names both
  // places.
  usr.put("bin/glimra-code-viewer-window", "not a program");
  const auto found = find_window_program(usr / "bin/glimra-code-viewer");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "cannot find the window's program: neither " +
                               usr / "bin/glimra-code-viewer-window" + " nor " +
                               usr / "bin/../lib/glimra-code-viewer/glimra-code-viewer-window");
}

}  // namespace
}  // namespace glimra
