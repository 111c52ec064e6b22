#include "skarvel/ids_above_seen.h"

#include <gtest/gtest.h>

#include <vector>

namespace skarvel {
namespace {

TEST(IdsAboveSeen, HeardStaysHeardAndChannelsAreApart) {
  IdsAboveSeen ids;
  keep_id(ids, "general", 10, false);
  keep_id(ids, "dev", 11, true);
  EXPECT_EQ(kept_id(ids, "general", 10), KeptId::logged);
  EXPECT_EQ(kept_id(ids, "dev", 10), KeptId::none);
  keep_id(ids, "general", 10, true);
  keep_id(ids, "general", 10, false);
  EXPECT_EQ(kept_id(ids, "general", 10), KeptId::heard);
  EXPECT_EQ(kept_id(ids, "dev", 11), KeptId::heard);
  EXPECT_EQ(kept_id(ids, "lounge", 11), KeptId::none);
}

TEST(IdsAboveSeen, ABeatForgetsWhatNoPollAsksAgain) {
  IdsAboveSeen ids;
  for (int64_t id : {5, 6, 7, 8}) keep_id(ids, "general", id, false);
  for (int64_t id : {3, 4}) keep_id(ids, "dev", id, true);
  keep_id(ids, "gone", 9, false);   // no longer listed
  keep_id(ids, "fresh", 2, false);  // listed, never seen: -1
  const std::vector<SessionChannel> channels = {{"dev", 0}, {"general", 2}, {"fresh", -1}, {"general", 6}};
  forget_seen_ids(ids, channels);
  EXPECT_EQ(kept_id(ids, "general", 6), KeptId::none) << "the last entry of a code counts";
  EXPECT_EQ(kept_id(ids, "general", 7), KeptId::logged);
  EXPECT_EQ(kept_id(ids, "general", 8), KeptId::logged);
  EXPECT_EQ(kept_id(ids, "dev", 3), KeptId::heard);
  EXPECT_EQ(kept_id(ids, "fresh", 2), KeptId::logged);
  EXPECT_EQ(ids.by_channel.count("gone"), 0u);

  forget_seen_ids(ids, {{"general", 8}, {"dev", 4}, {"fresh", 2}});
  EXPECT_TRUE(ids.by_channel.empty()) << "a channel with nothing left goes too";
}

}  // namespace
}  // namespace skarvel
