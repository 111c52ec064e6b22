#pragma once
// The name a chat user goes by inside the agent: in history records, reply
// quotes and the turn. Readers split a record at its first ":" and take the
// agent's own lines by the name before it, so no one else's name may read as
// the agent's there: someone else whose account name is one of the agent's
// names, or holds a colon, is told apart by their id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvel {

// `name`, or the name told apart: each ":" in it written as the full-width
// colon U+FF1A, so that the first colon of a record is the one after the name,
// then " (user <user_id>)", or " (user unknown)" when the server gave no id.
// The agent's own name (user_id is self_id) is never told apart. Any other is
// when it holds a colon, or when it equals bot_name (when not empty), "nevo"
// or "kestel", A-Z folded and blanks trimmed, unless it is the account of a
// configured peer (the other persona answering in the same chat), which the
// caller tells by `peer_account`, by a name other than bot_name.
std::string speaker_name(std::string_view name, std::optional<int64_t> user_id, int64_t self_id,
                         std::string_view bot_name, bool peer_account);

}  // namespace skarvel
