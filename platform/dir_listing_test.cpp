#include "platform/dir_listing.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/temp.h"

namespace platform {
namespace {

TEST(DirListing, NamesWithoutDotsSortedByBytes) {
  TempDir dir("listing");
  ASSERT_FALSE(dir.path.empty());
  for (const char* name : {"b.md", "B.md", "a", ".hidden"}) ASSERT_TRUE(write_file(dir.path + "/" + name, "x"));
  ASSERT_TRUE(make_dirs(dir.path + "/sub"));

  const std::optional<std::vector<std::string>> sorted = list_directory_sorted(dir.path);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(*sorted, (std::vector<std::string>{".hidden", "B.md", "a", "b.md", "sub"}));
  const std::optional<std::vector<std::string>> plain = list_directory(dir.path);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->size(), 5u);

  const std::optional<std::vector<std::string>> empty = list_directory(dir.path + "/sub");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(DirListing, WhatCannotBeListedGivesNothing) {
  TempDir dir("listing");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_TRUE(write_file(dir.path + "/file", "x"));
  for (const std::string& path : {dir.path + "/missing", dir.path + "/file", std::string("bad\0path", 8)})
    EXPECT_FALSE(list_directory(path).has_value()) << path;
}

}  // namespace
}  // namespace platform
