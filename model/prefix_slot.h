#pragma once
// The raw-completion path's state for one bot on one model server: the model's
// own chat template, rendered by the server around placeholder turns and cut
// into the prompt prefix and the pieces that open and close turns, and the
// server slot that holds the evaluated prefix (restored from the slot file the
// server saved earlier for the same prefix, or evaluated once and saved).

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/model_server.h"

namespace model {

inline constexpr std::size_t kServerBaseMaxBytes = 256;
inline constexpr std::size_t kSlotFileMaxBytes = 128;
inline constexpr std::size_t kTurnPieceMaxBytes = 256;
inline constexpr std::size_t kStopMaxBytes = 64;

// Placeholder contents of the template renderings.
inline constexpr std::string_view kFirstUserMarker = "@@U7@@";
inline constexpr std::string_view kModelMarker = "@@A7@@";
inline constexpr std::string_view kSecondUserMarker = "@@V7@@";

// The caller owns it: one fresh record per turn or warm-up.
struct PrefixSlot {
  std::string server_base;        // at most 256 bytes, no path
  int64_t slot_id = 0;            // "id_slot" of every request
  std::string slot_file;          // at most 128 bytes, only [A-Za-z0-9._-]
  std::string prefix_text;        // system turn, tool list, opening of the first user turn
  std::string generation_tail;    // after a user turn when the model answers next (at most 256)
  std::string assistant_to_user;  // between a model turn and the next user turn (at most 256)
  std::string user_to_assistant;  // between a user turn and a model turn (at most 256)
  std::string stop;               // assistant_to_user up to its first line feed (at most 64)
  std::string prompt;             // the current turn's whole raw prompt
  int64_t prompt_n = 0;           // timings of the last completion, -1 when absent
  int64_t cache_n = 0;
  double prompt_ms = 0;
  bool ready = false;             // only after a successful prepare_prefix_slot
  PrefixFailure failure = PrefixFailure::none;  // why a preparation left it not ready
};

struct ChatMessage {
  std::string_view role;
  std::string_view content;  // escaped when the body is written
};

// 1 for the bot "nevo" (ASCII case-insensitive) on a model base holding
// ":8807", otherwise 0.
int64_t prefix_slot_for(std::string_view bot_name, std::string_view model_base);

// POST /apply-template (125 s) with the messages, the tools (a JSON array text,
// left out when empty) and thinking off. True for status 200 with a string
// "prompt", appended to out; otherwise out is unchanged.
bool apply_template(std::string_view server_base, const std::vector<ChatMessage>& messages,
                    std::string_view tools, std::string& out);

// POST /slots/<slot>?action=<action> with the slot file name, on the slot the
// server uses for slot_id (send_on_slot); true only for status 200. action is
// "save" or "restore". Any other answer forgets the server's slot count, as a
// failed request for a message does. A server that answers 501 is remembered
// for the rest of the process (one log line): preparations for it fail at
// once from then on.
bool slot_action(const PrefixSlot& slot, std::string_view action);

// FNV-1a over the bytes with 64-bit wrap-around, from 1469598103934665603.
uint64_t prefix_hash(std::string_view text);

// Fills a fresh record and makes the server slot hold its prefix. kind is
// "chat" or "game"; tools is the tool list JSON. Each request takes the slot
// the server uses for slot_id from its slot count as it stands when the
// request goes out (send_on_slot), and the record's slot_id is the slot the
// last one named. A matching hash in
// "<HOME>/.local/share/<bot lower>/tex-<kind>.hash" restores the slot file
// ("<bot lower>-<kind>.bin", or NEVO_TEX_FILE); a restore that restored
// nothing ("n_restored" 0) counts as failed, and a refused one has the slot
// count taken anew before the warm-up. Otherwise the prefix is
// evaluated, saved, and the hash file rewritten, but only when the save held
// something ("n_saved" above 0, or no count given). A warm-up refused for its
// size is told once for its kind (note_prefix_refused), and that prefix is
// asked again only once the server may have been restarted; a prefix of the
// other kind is asked and held as it fits. False, with the record not
// ready and its failure set, on any failure, also when a piece is longer than
// its cap, and at once for a server that refused a slot action with 501.
bool prepare_prefix_slot(PrefixSlot& slot, std::string_view server_base, int64_t slot_id,
                         std::string_view bot_name, std::string_view kind, std::string_view system_text,
                         std::string_view tools);

// For tests: forgets which servers refused slot actions.
void forget_servers_without_slot_saves();

}  // namespace model
