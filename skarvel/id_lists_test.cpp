/*
 * Checks save_id_lists against its header: the letter-grouped line format, a round trip through
 * parse_ids_text as start-up reads it, whole replacement of an older file with its mode reset, and
 * a save into a folder that does not exist.
 */
#include "skarvel/id_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/data_dir.h"

namespace skarvel {
namespace {

class IdLists : public ::testing::Test {
 protected:
  std::string saved(const std::vector<int64_t>& a, const std::vector<int64_t>& x, const std::vector<int64_t>& m) {
    save_id_lists(path, a, x, m);
    return platform::read_file(path).value_or("<none>");
  }
  platform::TempDir dir{"id-lists"};
  std::string path = dir.path + "/ids";
};

TEST_F(IdLists, GroupsComeInLetterOrderEachInListOrder) {
  EXPECT_EQ(saved({1, 2}, {3}, {}), "a 1\na 2\nx 3\n");
  EXPECT_EQ(saved({9}, {-7}, {5, 4}), "a 9\nx -7\nm 5\nm 4\n");
  EXPECT_EQ(saved({}, {}, {}), "") << "three empty lists give an empty file";
  // The extreme values show every id is written in full decimal with its sign, with no clamping.
  EXPECT_EQ(saved({INT64_MIN}, {}, {INT64_MAX}), "a -9223372036854775808\nm 9223372036854775807\n");
}

TEST_F(IdLists, StartUpReadsBackWhatWasSaved) {
  const std::vector<int64_t> answered = {10, 20, 30};
  const std::vector<int64_t> own = {-1};
  const std::vector<int64_t> seen = {0, 7};
  save_id_lists(path, answered, own, seen);
  StateFiles state;
  parse_ids_text(platform::read_file(path).value_or(""), state);
  EXPECT_EQ(state.answered_ids, answered);
  EXPECT_EQ(state.own_ids, own);
  EXPECT_EQ(state.own_seen_ids, seen);
}

TEST_F(IdLists, FileIsReplacedWholeWithMode0644) {
  // A longer file at mode 0600 first, so the check shows that no old bytes remain after the
  // shorter save and that the mode becomes 0644.
  ASSERT_TRUE(platform::write_file(path, "a 1\na 2\na 3\na 4\n", 0600));
  EXPECT_EQ(saved({5}, {}, {}), "a 5\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The save gets no folder-making step, so the missing folder must still be absent afterwards.
TEST_F(IdLists, UnwritablePlaceIsSkippedSilently) {
  save_id_lists(dir.path + "/missing/ids", {1}, {}, {});
  EXPECT_FALSE(platform::file_exists(dir.path + "/missing"));
}

}  // namespace
}  // namespace skarvel
