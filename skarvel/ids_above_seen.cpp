/*
 * Keeps, per channel code, a sorted deque of message ids with a heard flag, and answers whether an
 * id is kept and how. keep_id adds or merges one id and trims the channel to its cap. kept_id
 * looks one up by binary search. forget_seen_ids runs after a beat with the session's channel list
 * and drops what the seen ids now cover and every channel the list no longer names. All three rely
 * on each deque staying sorted by id with no duplicates.
 */
#include "skarvel/ids_above_seen.h"

#include <algorithm>
#include <unordered_map>

namespace skarvel {

namespace {

// Comparator for lower_bound over a deque sorted by id.
bool below(const KeptIdEntry& entry, int64_t id) { return entry.id < id; }

}  // namespace

// The map's transparent comparator lets the string_view code be found without building a string.
KeptId kept_id(const IdsAboveSeen& ids, std::string_view code, int64_t id) {
  const auto channel = ids.by_channel.find(code);
  if (channel == ids.by_channel.end()) return KeptId::none;
  const std::deque<KeptIdEntry>& kept = channel->second;
  const auto found = std::lower_bound(kept.begin(), kept.end(), id, below);
  if (found == kept.end() || found->id != id) return KeptId::none;
  return found->heard ? KeptId::heard : KeptId::logged;
}

void keep_id(IdsAboveSeen& ids, std::string_view code, int64_t id, bool heard) {
  auto channel = ids.by_channel.find(code);
  if (channel == ids.by_channel.end()) channel = ids.by_channel.emplace(std::string(code), std::deque<KeptIdEntry>{}).first;
  std::deque<KeptIdEntry>& kept = channel->second;
  // Ids mostly come in rising order: the common add is at the end.
  if (kept.empty() || kept.back().id < id) {
    kept.push_back({id, heard});
  } else {
    // Reached only when the last kept id is at or above id, so lower_bound never returns end and
    // found can be dereferenced.
    const auto found = std::lower_bound(kept.begin(), kept.end(), id, below);
    if (found->id == id) {
      // A repeated id only gains heard and never loses it, so no duplicate entry is made.
      found->heard = found->heard || heard;
      return;
    }
    kept.insert(found, {id, heard});
  }
  // The deque is sorted, so the front is the lowest id; an id added below a full channel's lowest
  // is therefore dropped again at once.
  if (kept.size() > kept_ids_per_channel_cap) kept.pop_front();
}

void forget_seen_ids(IdsAboveSeen& ids, const std::vector<SessionChannel>& channel_list) {
  if (ids.by_channel.empty()) return;
  // One pass over the list, however long it is, for the last entry of each
  // kept channel (in the kept channels' order, which the erasing below keeps).
  struct Listed {
    bool found = false;
    int64_t last_seen_id = 0;
  };
  // Indexed by each channel's position in the map's order, which the erase loop below walks in
  // step.
  std::vector<Listed> listed(ids.by_channel.size());
  std::unordered_map<std::string_view, std::size_t> kept_at;
  kept_at.reserve(ids.by_channel.size());
  // Each channel gets index kept_at.size() before its insert: 0, 1, 2 and so on; the views point
  // into the map's keys.
  for (const auto& channel : ids.by_channel) kept_at.emplace(channel.first, kept_at.size());
  for (const SessionChannel& entry : channel_list) {
    // A later entry of the same code overwrites an earlier one, so the last one counts: "general"
    // at 2 then 6 leaves 6.
    if (const auto at = kept_at.find(entry.code); at != kept_at.end()) listed[at->second] = {true, entry.last_seen_id};
  }
  std::size_t at = 0;
  // The increment ++at runs after the continue too, so at stays matched with the channel also when
  // one is erased.
  for (auto channel = ids.by_channel.begin(); channel != ids.by_channel.end(); ++at) {
    if (!listed[at].found) {
      channel = ids.by_channel.erase(channel);
      continue;
    }
    std::deque<KeptIdEntry>& kept = channel->second;
    // Erases every id at or below the last seen id: ids 5, 6, 7 and 8 with seen 6 keep 7 and 8.
    kept.erase(kept.begin(), std::upper_bound(kept.begin(), kept.end(), listed[at].last_seen_id,
                                              [](int64_t seen, const KeptIdEntry& entry) { return seen < entry.id; }));
    // A channel with no ids left is dropped too.
    channel = kept.empty() ? ids.by_channel.erase(channel) : std::next(channel);
  }
}

}  // namespace skarvel
