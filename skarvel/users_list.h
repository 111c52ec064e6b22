#pragma once
// The users list: chat accounts the agent treats as games, to be played by
// sending them commands, not people to talk to. Learned from behaviour: an
// account that answers one of the agent's messages without naming it is put on
// the list; a listed account that talks to the agent as people do is taken off.
// Kept as `users_text` (one name and LF per account) and in the file
// <data>/env/users, rewritten whole on every change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "skarvel/session/channel_adapter.h"

namespace skarvel {

// The list must fit the turn's copy of it: a larger env/users is refused as
// the user's, never read.
inline constexpr std::size_t kUsersFileCap = adapter_users_text_capacity;

// Each reply turn gets a copy of the list in a field of 4000 bytes, and an
// environment run adds to that copy only below 3990; an addition here that
// would bring the list past kUsersTextBound bytes is refused.
inline constexpr std::size_t kUsersTextBound = 3990;

// What the intake knows about the sender of one message.
struct SenderFacts {
  int64_t user_id = 0;
  int64_t owner_id = -1;
  bool replies_to_agent = false;  // its reply_to is one of the agent's sent messages
  bool names_agent = false;       // it holds "@" + the name, or the name as a word
  bool bot = false;               // the server marks the account as a bot
};

// While env/users is kept away (its read refused), a version that reads
// cleanly again (the disk came, the user mended it) is taken in: the list
// becomes the file's, with each name the run listed that it lacks added as
// users_list_add adds it, and the file is written when that added any. The
// add and remove below and the rules take it in first, so they decide on the
// user's names. One look-up while the file is not kept away. A list whose last
// save did not land (refused, or env/ missing since the data folder was
// refused) is saved again here, env/ made first when it is not there: the
// heartbeat calls this at each beat.
void users_list_take_mended(std::string& users_text, const std::string& users_path, std::string_view bot_name);

// Writes the whole list; a save that does not land (refused, a full disk, env/
// not there) is held (platform/held_writes) and tried again at the next
// change, at each beat and at the stop. Every change of the list, the names a
// game run learned included, is saved by it.
void users_list_save(const std::string& users_path, const std::string& users_text);

// Appends the name and LF (and first a LF when a hand-edited list ends without
// one) and writes the file. Refused with a log line, changing nothing, when the
// name holds a byte below 0x20 (it could forge lines of the file) or the list
// would pass kUsersTextBound bytes. True when the name was added.
bool users_list_add(std::string& users_text, const std::string& users_path, std::string_view username,
                    std::string_view bot_name);

// Takes every line matching the name off (dropping empty lines too, each kept
// line ended by LF), writes the file and prints
// "<bot_name> <username> talks to me, so it is a person, not a game".
// Nothing happens when the name is not listed. True when it was.
bool users_list_remove(std::string& users_text, const std::string& users_path, std::string_view username,
                       std::string_view bot_name);

// The list's rules for one message whose "username" is a string: a non-owner
// (or a bot) that replies to the agent without naming it (a bot: even naming it)
// is added; a listed account that is no bot and names the agent, or is the
// owner, without replying to the agent is taken off. True when the name is
// listed afterwards: the message then gets no reaction and no reply.
bool apply_users_list_rules(std::string& users_text, const std::string& users_path, std::string_view username,
                            const SenderFacts& sender, std::string_view bot_name);

}  // namespace skarvel
