#include "skarvel/ids_above_seen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// Many channels kept and listed, in another order than the kept ones: each
// keeps what lies above its own last entry, also when that entry is lower
// than an earlier one of the same code, and only the unlisted ones go.
TEST(IdsAboveSeen, EachKeptChannelIsForgottenByItsOwnLastEntry) {
  IdsAboveSeen ids;
  std::vector<SessionChannel> channels;
  for (int64_t n = 0; n < 300; ++n) {
    const std::string code = "c" + std::to_string(n);
    for (int64_t id = 1; id <= 4; ++id) keep_id(ids, code, n * 10 + id, id == 4);
    if (n % 3 != 2) channels.push_back({code, n * 10 + 4});  // every third is not listed
  }
  std::reverse(channels.begin(), channels.end());
  for (int64_t n = 0; n < 300; n += 3) channels.push_back({"c" + std::to_string(n), n * 10 + 2});
  forget_seen_ids(ids, channels);
  for (int64_t n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const std::string code = "c" + std::to_string(n);
    if (n % 3 == 0) {
      EXPECT_EQ(kept_id(ids, code, n * 10 + 2), KeptId::none);
      EXPECT_EQ(kept_id(ids, code, n * 10 + 3), KeptId::logged);
      EXPECT_EQ(kept_id(ids, code, n * 10 + 4), KeptId::heard);
    } else {
      EXPECT_EQ(ids.by_channel.count(code), 0u);
    }
  }
  EXPECT_EQ(ids.by_channel.size(), 100u);
}

// A seen id that never moves must not let one channel's ids grow without
// end: past the cap its lowest go, and nothing of another channel.
TEST(IdsAboveSeen, AChannelKeepsAtMostItsCapAndLosesItsLowestFirst) {
  IdsAboveSeen ids;
  keep_id(ids, "dev", 1, true);
  const int64_t extra = 10;
  const int64_t count = static_cast<int64_t>(kept_ids_per_channel_cap) + extra;
  // Every other id first, then the ones between, so adds land inside the list too.
  for (int64_t id = 2; id <= 2 * count; id += 2) keep_id(ids, "general", id, id == 2 * count);
  for (int64_t id = 2 * count - 1; id > 2 * count - 21; id -= 2) keep_id(ids, "general", id, false);
  EXPECT_EQ(ids.by_channel.at("general").size(), kept_ids_per_channel_cap);
  EXPECT_EQ(kept_id(ids, "general", 2 * (extra + 10)), KeptId::none) << "among the lowest";
  EXPECT_EQ(kept_id(ids, "general", 2 * (extra + 11)), KeptId::logged);
  EXPECT_EQ(kept_id(ids, "general", 2 * count - 1), KeptId::logged) << "added inside";
  EXPECT_EQ(kept_id(ids, "general", 2 * count), KeptId::heard);
  EXPECT_TRUE(std::is_sorted(ids.by_channel.at("general").begin(), ids.by_channel.at("general").end(),
                             [](const KeptIdEntry& a, const KeptIdEntry& b) { return a.id < b.id; }));
  EXPECT_EQ(kept_id(ids, "dev", 1), KeptId::heard);
}

}  // namespace
}  // namespace skarvel
