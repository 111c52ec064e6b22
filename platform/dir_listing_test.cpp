/*
 * Tests the directory listing functions on real folders built under a temporary directory with
 * write_file, make_dirs and symlink. The cases cover byte-ordered names without "." and "..",
 * nothing for what cannot be opened, linked folders refused only when links are refused, and one
 * open descriptor listed whole again and again.
 */
#include "platform/dir_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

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
  // Byte order puts '.' before capitals and capitals before small letters, so ".hidden" leads and
  // "B.md" comes before "a"; the folder "sub" is listed like any file.
  EXPECT_EQ(*sorted, (std::vector<std::string>{".hidden", "B.md", "a", "b.md", "sub"}));
  const std::optional<std::vector<std::string>> plain = list_directory(dir.path);
  ASSERT_TRUE(plain.has_value());
  // The unsorted listing has no fixed order, so only the count is checked: four files and one
  // folder.
  EXPECT_EQ(plain->size(), 5u);

  const std::optional<std::vector<std::string>> empty = list_directory(dir.path + "/sub");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(DirListing, WhatCannotBeListedGivesNothing) {
  TempDir dir("listing");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_TRUE(write_file(dir.path + "/file", "x"));
  // The third path is eight bytes with a NUL inside, kept by giving the length; list_directory
  // refuses it before any open, as it does a missing path and a plain file.
  for (const std::string& path : {dir.path + "/missing", dir.path + "/file", std::string("bad\0path", 8)})
    EXPECT_FALSE(list_directory(path).has_value()) << path;
}

// A folder of the program's own (its playbooks, say) that is a link, or lies
// in one, is not listed when links are refused: one line, and nothing.
TEST(DirListing, ALinkedFolderIsListedOnlyWhenFollowed) {
  TempDir dir("listing");
  ASSERT_TRUE(make_dirs(dir.path + "/elsewhere/playbooks"));
  ASSERT_TRUE(write_file(dir.path + "/elsewhere/playbooks/steps.md", "x"));
  // One link stands where the folder should be; the other, "store", makes "store/playbooks" a real
  // folder inside a link.
  ASSERT_EQ(::symlink((dir.path + "/elsewhere/playbooks").c_str(), (dir.path + "/playbooks").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path + "/elsewhere").c_str(), (dir.path + "/store").c_str()), 0);
  const struct {
    std::string path;
    const char* why;
  } linked[] = {
      {dir.path + "/playbooks", "a link where a folder should be"},
      {dir.path + "/store/playbooks", "inside a folder that is a link"},
  };
  for (const auto& row : linked) {
    // Both refused calls fall inside one capture, yet one line is expected: a path's refusal is
    // told only once in the run.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(list_directory_sorted(row.path, FileLinks::refuse).has_value()) << row.path;
    EXPECT_FALSE(list_directory(row.path, FileLinks::refuse).has_value()) << row.path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file refused: " + row.path + ": " + row.why + "\n");
    // Followed, each linked path lists the target's one file.
    EXPECT_EQ(list_directory(row.path), std::vector<std::string>{"steps.md"}) << "followed: " << row.path;
  }
  // The real folder, with no link on its way, is listed even when links are refused.
  EXPECT_EQ(list_directory(dir.path + "/elsewhere/playbooks", FileLinks::refuse), std::vector<std::string>{"steps.md"});
}

// A folder opened once and listed again (a sweep that looks twice) gives
// every name each time, never the empty rest of an earlier listing.
TEST(DirListing, AnOpenFolderIsListedWholeEveryTime) {
  TempDir dir("listing");
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(write_file(dir.path + "/" + name, "x"));
  const OpenFile folder = open_folder(dir.path);
  ASSERT_EQ(folder.status, FileOpened::ok);
  for (int listing = 1; listing <= 3; ++listing) {
    // Each call lists from a dup that shares the descriptor's place in the folder, so the second
    // and third listings pass only because list_open_folder rewinds first.
    std::optional<std::vector<std::string>> names = list_open_folder(folder.fd);
    ASSERT_TRUE(names.has_value()) << "listing " << listing;
    // Sorted here because the file system's order is not fixed.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "c"})) << "listing " << listing;
  }
}

}  // namespace
}  // namespace platform
