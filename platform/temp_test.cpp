/*
 * Checks the names, modes and uniqueness of what the temp makers create, that the scoped forms
 * remove what they made, and that an unusable tag gives "".
 */
#include "platform/temp.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace platform {
namespace {

// Keeps the permission bits and drops the file-type bits. A failed stat leaves the zeroed struct,
// so the mode then reads 0.
unsigned mode_of(const std::string& path) {
  struct stat info{};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(TempTest, NamesCarryThePrefixAndPrivateModes) {
  const std::string file = make_temp_file("unit");
  const std::string dir = make_temp_dir("unit");
  ASSERT_FALSE(file.empty());
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(file.rfind("/tmp/vesk-unit-", 0), 0u) << file;
  EXPECT_EQ(dir.rfind("/tmp/vesk-unit-", 0), 0u) << dir;
  // The same length as the template means the tag went in whole and the six Xs were replaced one
  // for one.
  EXPECT_EQ(file.size(), std::string("/tmp/vesk-unit-XXXXXX").size());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  const std::string second = make_temp_file("unit");
  EXPECT_NE(second, file);
  EXPECT_TRUE(remove_tree(second));
  EXPECT_TRUE(remove_tree(file));
  EXPECT_TRUE(remove_tree(dir));
}

TEST(TempTest, ScopedFormsRemoveWhatTheyMade) {
  std::string dir_path;
  std::string file_path;
  {
    TempDir dir("scope");
    TempFile file("scope");
    dir_path = dir.path;
    file_path = file.path;
    ASSERT_TRUE(is_directory(dir_path));
    ASSERT_TRUE(file_exists(file_path));
    // Nested contents show that TempDir removes a full tree, not only an empty folder.
    ASSERT_TRUE(make_dirs(dir_path + "/a/b"));
    ASSERT_TRUE(write_file(dir_path + "/a/b/f", "x"));
  }
  EXPECT_FALSE(file_exists(dir_path));
  EXPECT_FALSE(file_exists(file_path));
}

TEST(TempTest, TagThatCannotBeANameGivesEmpty) {
  EXPECT_EQ(make_temp_file("a/b"), "");
  EXPECT_EQ(make_temp_dir("../x"), "");
  // A scoped form with an unusable tag holds "", so its destructor has nothing to remove.
  TempDir dir("a/b");
  EXPECT_EQ(dir.path, "");
}

}  // namespace
}  // namespace platform
