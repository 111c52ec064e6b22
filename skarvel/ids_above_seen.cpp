#include "skarvel/ids_above_seen.h"

#include <algorithm>

namespace skarvel {

namespace {

bool below(const KeptIdEntry& entry, int64_t id) { return entry.id < id; }

}  // namespace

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
    const auto found = std::lower_bound(kept.begin(), kept.end(), id, below);
    if (found->id == id) {
      found->heard = found->heard || heard;
      return;
    }
    kept.insert(found, {id, heard});
  }
  if (kept.size() > kept_ids_per_channel_cap) kept.pop_front();
}

void forget_seen_ids(IdsAboveSeen& ids, const std::vector<SessionChannel>& channel_list) {
  for (auto channel = ids.by_channel.begin(); channel != ids.by_channel.end();) {
    const auto listed = std::find_if(channel_list.rbegin(), channel_list.rend(),
                                     [&](const SessionChannel& entry) { return entry.code == channel->first; });
    if (listed == channel_list.rend()) {
      channel = ids.by_channel.erase(channel);
      continue;
    }
    std::deque<KeptIdEntry>& kept = channel->second;
    kept.erase(kept.begin(), std::upper_bound(kept.begin(), kept.end(), listed->last_seen_id,
                                              [](int64_t seen, const KeptIdEntry& entry) { return seen < entry.id; }));
    channel = kept.empty() ? ids.by_channel.erase(channel) : std::next(channel);
  }
}

}  // namespace skarvel
