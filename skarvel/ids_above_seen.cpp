#include "skarvel/ids_above_seen.h"

#include <algorithm>

namespace skarvel {

KeptId kept_id(const IdsAboveSeen& ids, std::string_view code, int64_t id) {
  const auto channel = ids.by_channel.find(code);
  if (channel == ids.by_channel.end()) return KeptId::none;
  const auto found = channel->second.find(id);
  if (found == channel->second.end()) return KeptId::none;
  return found->second ? KeptId::heard : KeptId::logged;
}

void keep_id(IdsAboveSeen& ids, std::string_view code, int64_t id, bool heard) {
  auto channel = ids.by_channel.find(code);
  if (channel == ids.by_channel.end()) channel = ids.by_channel.emplace(std::string(code), std::map<int64_t, bool>{}).first;
  bool& kept = channel->second[id];
  kept = kept || heard;
}

void forget_seen_ids(IdsAboveSeen& ids, const std::vector<SessionChannel>& channel_list) {
  for (auto channel = ids.by_channel.begin(); channel != ids.by_channel.end();) {
    const auto listed = std::find_if(channel_list.rbegin(), channel_list.rend(),
                                     [&](const SessionChannel& entry) { return entry.code == channel->first; });
    if (listed == channel_list.rend()) {
      channel = ids.by_channel.erase(channel);
      continue;
    }
    std::map<int64_t, bool>& kept = channel->second;
    kept.erase(kept.begin(), kept.upper_bound(listed->last_seen_id));
    channel = kept.empty() ? ids.by_channel.erase(channel) : std::next(channel);
  }
}

}  // namespace skarvel
