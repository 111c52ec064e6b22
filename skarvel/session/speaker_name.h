#pragma once
// The name a chat user goes by inside the agent: in history records, reply
// quotes and the turn. Who wrote a record is kept beside it, never read from
// it; but the text the model sees must not let anyone pass for the agent
// either: the agent's own lines carry the persona's name whatever the account
// is called, and no one else's name may read as the agent's, carry a colon
// that would end it early, or open with a blank that would make their line
// read as the line above going on. Such names are told apart by their id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvel {

// bot_name for the agent's own account (user_id is self_id; its account name
// when bot_name is empty). Any other name is told apart when it holds a colon,
// is empty, begins with a blank or a byte below 0x20 or 0x7F, or reads as
// bot_name (when not empty), "nevo" or "kestel": A-Z folded, blanks trimmed,
// full-width letters and the look-alike letters of other scripts taken for the
// ASCII ones they show and invisible characters left out; unless it is the
// account of a configured peer (the other persona answering in
// the same chat), which the caller tells by `peer_account`, by a name other
// than bot_name. Told apart: the name without its leading blanks and control
// bytes ("user" when nothing is left), each ":" as the full-width colon
// U+FF1A, then " (user <user_id>)", or " (user unknown)" when the server gave
// no id.
std::string speaker_name(std::string_view name, std::optional<int64_t> user_id, int64_t self_id,
                         std::string_view bot_name, bool peer_account);

}  // namespace skarvel
