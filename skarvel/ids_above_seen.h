#pragma once
// The ids of the messages above their channel's seen id. The heartbeat asks
// each channel for what lies after its seen id, and live messages do not move
// it, so any message above it may come back with a poll, however many came
// since: logged_ids, which keeps only the most recent ones, cannot tell. An id
// is kept here until a beat has recorded a seen id at or past it, so each
// message is logged once and heard once.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/session/module_globals.h"

namespace skarvel {

struct IdsAboveSeen {
  // Channel code to its ids, each logged; true when this process also heard
  // the message (took it up for a reply), which a restored one never was.
  std::map<std::string, std::map<int64_t, bool>, std::less<>> by_channel;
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
