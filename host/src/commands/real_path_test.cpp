/*
 * Runs both openers over the same relative paths and expects the same verdict from each. Every
 * case builds two fresh temporary folders, one serving as the root with links leading inside and
 * outside, the other holding the file that must stay out of reach.
 */
#include "commands/real_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/case_name.h"
#include "testing/temp_dir.h"

namespace glimra::fsutil {
namespace {

namespace fs = std::filesystem;

struct OpenCase {
  const char* rel;
  bool opens;
};

using Opener = UniqueFd (*)(int, std::string_view, const char*, int);

// Both ways of opening agree on what lies within the folder.
class OpenWithin : public ::testing::TestWithParam<std::tuple<Opener, OpenCase>> {};

TEST_P(OpenWithin, OpensOnlyWhatLiesWithinTheFolder) {
  const auto [opener, c] = GetParam();
  test_support::TempDir outside;
  outside.put("secret.txt", "s");
  test_support::TempDir dir;
  dir.put("a/b.txt", "b");
  fs::create_symlink(outside / "secret.txt", dir / "out.txt");
  fs::create_directory_symlink(outside.path(), dir / "out-dir");
  // The relative target matters: RESOLVE_BENEATH refuses absolute links, even those pointing back
  // inside the root.
  fs::create_directory_symlink("a", dir / "in-dir");
  // Its target lies inside, yet opening it fails: O_NOFOLLOW refuses a link as the last part.
  fs::create_symlink("a/b.txt", dir / "in.txt");
  UniqueFd root(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const auto real = real_path(root.get());
  ASSERT_TRUE(real);
  // "OUT" names the other folder, a sibling in the same temporary folder.
  std::string rel = c.rel;
  if (const auto at = rel.find("OUT"); at != std::string::npos)
    rel.replace(at, 3, fs::path(outside.path()).filename().string());
  // Shows the outside file can be reached through "..", so a refusal of that case cannot come from
  // a missing file.
  ASSERT_TRUE(fs::exists(dir / "../" + fs::path(outside.path()).filename().string() + "/secret.txt"));
  const UniqueFd fd = opener(root.get(), *real, rel.c_str(), O_RDONLY);
  EXPECT_EQ(fd.valid(), c.opens);
}

// Two openers times seven paths give 14 tests.
INSTANTIATE_TEST_SUITE_P(
    RealPath, OpenWithin,
    ::testing::Combine(::testing::Values(&open_within, &open_within_checked),
                       ::testing::Values(OpenCase{"a/b.txt", true}, OpenCase{"in-dir/b.txt", true},
                                         OpenCase{"in.txt", false}, OpenCase{"out.txt", false},
                                         OpenCase{"out-dir/secret.txt", false},
                                         OpenCase{"../OUT/secret.txt", false},
                                         OpenCase{"missing.txt", false})),
    [](const auto& info) {
      // Both openers share the paths, so the prefix keeps test names unique.
      const bool checked = std::get<0>(info.param) == &open_within_checked;
      return std::string(checked ? "checked_" : "kernel_") + testing::case_name(std::get<1>(info.param).rel);
    });

}  // namespace
}  // namespace glimra::fsutil
