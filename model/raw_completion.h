#pragma once
// The reply turn's conversation on the raw-completion path: the slot's prompt
// holds the whole conversation in the model's chat-template form, model answers
// are appended to it, new user turns are added with the template's pieces, and
// harness notes join the current user turn by rewinding it. The prompt is only
// ever appended to or cut back at its end, so the server's cached part stays a
// prefix of the next request.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/prefix_slot.h"

namespace model {

// Grammars in the server's notation (each \t, \r, \n is a backslash and a
// letter). After optional blanks the first character is neither "{" nor "<" /
// is not "{".
inline constexpr std::string_view kPlainReplyGrammar = "root ::= [ \\t\\r\\n]* [^{< \\t\\r\\n] .*";
inline constexpr std::string_view kNoBraceGrammar = "root ::= [ \\t\\r\\n]* [^{ \\t\\r\\n] .*";

// Closes the model's turn, adds the text as a user turn and opens the model's
// next turn. The text's turn markers are broken up first.
void raw_prompt_user_turn(PrefixSlot& slot, std::string_view text);

// POST /completion with the slot's prompt (240 s), on the slot the server uses
// for the slot's slot_id (send_on_slot), which becomes slot_id. On true the
// trimmed answer has been appended to out. An answer with a "content" string
// sets the slot's timings and is appended to the prompt as received, with its
// turn markers broken up, even a blank one (then false). A failed request goes
// through message_answered (its refusal or silence logged, the slot count
// asked anew). A completion generates at most 1,536 tokens; one that the
// server cut where its slot was full is told (note_reply_cut).
bool completion_call(PrefixSlot& slot, std::string& out, std::string_view grammar, std::string_view temperature);

// Cuts the prompt back to mark (its length just before the generation_tail
// that closed the current user turn), appends the part of text after its first
// `consumed` bytes and the generation_tail; consumed becomes text's length and
// turns 0. Does nothing on a slot that is not ready or a mark outside
// (0, prompt length].
void prompt_rewind_append(PrefixSlot& slot, int64_t mark, std::string_view text, int64_t& consumed,
                          int64_t& turns);

// When the process environment names a file in NEVO_PROMPT_LOG, appends the
// slot's whole prompt and "\n=====END=====\n" to it (a new file is made 0600).
// A failed write is ignored.
void write_prompt_log(const PrefixSlot& slot);

// The model side of the final reply: asks for the finished reply to `speaker`
// (the closing note joined to the current user turn, or a new one) under the
// plain-reply grammar at temperature "0.6" on a ready slot, else with one chat
// call to chat_url with user_text and the note. On success appends the answer
// with its tool tags stripped to out and returns true; the caller's clean-up of
// reasoning tags and JSON leaks follows. NEVO_PROMPT_LOG, when set, gets the
// raw prompt and "\n=====END=====\n" before the completion.
bool final_reply_text(PrefixSlot& slot, std::string_view chat_url, std::string_view system_text,
                      std::string_view user_text, std::string_view new_text, std::string_view speaker,
                      std::string& out);

}  // namespace model
