#pragma once
// The name a chat user goes by inside the agent: in history records, reply
// quotes and the turn. Someone else whose account name is one of the agent's
// names is told apart by their id, so that no reader takes their lines for the
// agent's (readers split a record at its first ":").

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvel {

// `name`, or "<name> (user <user_id>)" when user_id is not self_id, the name
// equals bot_name (when not empty), "nevo" or "kestel", A-Z folded, and it is
// not the account of a configured peer (the other persona answering in the
// same chat), which the caller tells by `peer_account`.
std::string speaker_name(std::string_view name, int64_t user_id, int64_t self_id, std::string_view bot_name,
                         bool peer_account);

}  // namespace skarvel
