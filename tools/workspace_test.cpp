/*
 * Unit tests for the workspace helpers: is_safe_workspace_path judges the names the tools accept,
 * and read_workspace_file and read_workspace_head read only regular files, within the
 * kWorkspaceFileCap bound.
 */
#include "tools/workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"

namespace tools {
namespace {

// Blanks are trimmed at both ends before any check. 180 bytes pass and 181 fail. ".." is refused
// anywhere in the name, even inside "a..b". A leading dot is refused only at the start of the
// name, so "sub/.hidden" passes. Quotes, backslash and control bytes, DEL included, are refused,
// while shell words and a leading dash pass as plain names.
TEST(IsSafeWorkspacePath, AcceptsRelativeNamesAndRefusesEveryEscape) {
  const struct {
    const char* label;
    std::string name;
    bool safe;
  } rows[] = {
      {"plain name", "notes.txt", true},
      {"into a subfolder", "a/b.txt", true},
      {"trimmed first", " \tnotes.txt\r\n", true},
      {"dot later in a part", "sub/.hidden", true},
      {"high bytes", "caf\xC3\xA9.txt", true},
      {"shell words stay names", "$(touch x);`y`", true},
      {"leading dash", "-rf", true},
      {"180 bytes", std::string(180, 'n'), true},
      {"181 bytes", std::string(181, 'n'), false},
      {"empty", "", false},
      {"only blanks", " \t ", false},
      {"parent", "../../etc/passwd", false},
      {"parent inside", "a/../b", false},
      {"two dots inside a name", "a..b", false},
      {"absolute", "/etc/passwd", false},
      {"home", "~/x", false},
      {"hidden", ".hidden", false},
      {"dot slash", "./x", false},
      {"backslash", "a\\b", false},
      {"single quote", "it's", false},
      {"double quote", "say\"hi", false},
      {"inner newline", "a\nb", false},
      {"inner carriage return", "a\rb", false},
      {"tab inside", "a\tb", false},
      {"NUL", std::string("a\0b", 3), false},
      {"DEL", "a\x7F", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_safe_workspace_path(row.name), row.safe) << row.label;
}

// Bytes come back unchanged, NUL included. A folder, a FIFO and a missing path all give nullopt,
// and the head reader also refuses a FIFO.
TEST(ReadWorkspaceFile, ReadsRegularFilesOnly) {
  platform::TempDir dir("wsread");
  ASSERT_FALSE(dir.path.empty());
  const std::string file = dir.path + "/f";
  const std::string fifo = dir.path + "/pipe";
  ASSERT_TRUE(platform::write_file(file, std::string("a\0b", 3)));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_workspace_file(file), std::string("a\0b", 3));
  EXPECT_EQ(read_workspace_file(dir.path), std::nullopt);
  EXPECT_EQ(read_workspace_file(fifo), std::nullopt);  // and it did not wait for a writer
  EXPECT_EQ(read_workspace_file(dir.path + "/missing"), std::nullopt);
  EXPECT_EQ(read_workspace_head(fifo, 10), std::nullopt);
}

TEST(ReadWorkspaceFile, ReadsAtMostTheBoundWholeAndAnyHead) {
  platform::TempDir dir("wsread");
  ASSERT_FALSE(dir.path.empty());
  const std::string at_cap = dir.path + "/at-cap";
  const std::string over_cap = dir.path + "/over-cap";
  ASSERT_TRUE(platform::write_file(at_cap, "a"));
  ASSERT_TRUE(platform::write_file(over_cap, "b"));
  ASSERT_EQ(::truncate(at_cap.c_str(), kWorkspaceFileCap), 0);  // sparse: no disk is spent
  ASSERT_EQ(::truncate(over_cap.c_str(), kWorkspaceFileCap + 1), 0);
  const std::optional<std::string> whole = read_workspace_file(at_cap);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), kWorkspaceFileCap);
  EXPECT_EQ(read_workspace_file(over_cap), std::nullopt);
  // A file over the cap is refused whole, but its 3-byte head still comes back: "b" then two zero
  // bytes from the truncate growth.
  EXPECT_EQ(read_workspace_head(over_cap, 3), std::string("b\0\0", 3));
}

}  // namespace
}  // namespace tools
