#pragma once
// The ids of the messages above their channel's seen id. The heartbeat asks
// each channel for what lies after its seen id, and live messages do not move
// it, so any message above it may come back with a poll, however many came
// since: logged_ids, which keeps only the most recent ones, cannot tell. An id
// is kept here until a beat has recorded a seen id at or past it, so each
// message is logged once and heard once. A channel keeps at most
// kept_ids_per_channel_cap of them: past that its lowest goes, as it would
// with a seen id that never moves (a poll that brings so old a message logs
// it again).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/session/module_globals.h"

namespace skarvel {

// Far more than a poll of 50 a beat catches up with in hours of a busy
// channel; 16 bytes each.
inline constexpr std::size_t kept_ids_per_channel_cap = 16384;

struct KeptIdEntry {
  int64_t id = 0;
  // Each kept id is logged; true when this process also heard the message
  // (took it up for a reply), which a restored one never was.
  bool heard = false;
};

struct IdsAboveSeen {
  // Channel code to its ids, lowest first.
  std::map<std::string, std::deque<KeptIdEntry>, std::less<>> by_channel;
};

enum class KeptId { none, logged, heard };

KeptId kept_id(const IdsAboveSeen& ids, std::string_view code, int64_t id);

// Keeps the id; a heard one stays heard.
void keep_id(IdsAboveSeen& ids, std::string_view code, int64_t id, bool heard);

// After a beat: forgets every id at or below its channel's last seen id (the
// last entry of a code listed twice, as the history answers move it), and
// every channel that is not in the list, which no poll will ask again.
void forget_seen_ids(IdsAboveSeen& ids, const std::vector<SessionChannel>& channel_list);

}  // namespace skarvel
