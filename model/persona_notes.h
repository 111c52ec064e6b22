#pragma once
// Per-user style notes: how the persona adapts its tone to each person it
// talks to. One note per chat user in the file personas.tsv of the persona's
// memory store, one LF-ended row a user, fields split by TAB:
//   1. the user name, trimmed, compared A-Z folded (bytes below 0x20 in it are
//      blanks, so a name can never add fields or rows);
//   2. the note, at most 220 bytes, tsv-escaped;
//   3. the user's turns counted so far; 4. Unix seconds of the last write.
// Rows with fewer than three fields are ignored and dropped at the next write.
// The file is rewritten whole through a temporary file, and one that is there
// but refused (not a regular file, or over kPersonaNotesFileBytes: one log
// line) is never rewritten. A note saved while it is refused is held in memory
// (platform/held_writes), its turns written "+<n>", counted since the file
// could not be seen, and goes into the file, in place of its user's older
// row, as soon as the file reads cleanly or is gone: at the next read or save
// of the notes, the next beat or the stop, its turns added to that row's.
// The notes saved after it join it until a version of the file is found to
// hold every one (the row itself, or a newer row of its user).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace model {

// 129 rows of short names and notes stay far below.
inline constexpr std::size_t kPersonaNotesFileBytes = std::size_t{1} << 20;

// Appends the user's note (unescaped) to `note` and sets `turn` from the row
// when its turn is above 0; true when `note` is non-empty afterwards. False when
// store_dir or the user is empty or no row is the user's.
bool persona_note_read(std::string_view store_dir, std::string_view user, std::string& note, int64_t& turn);

// True when the message asks for another style: "talk to me", "be more ",
// "act like", "personality", "my vibe", "call me ", "sarcastic", "roast me",
// "more casual", "more formal" (anywhere, A-Z folded).
bool is_style_request(std::string_view message);

// The update after a winning chat turn in which the bot answered `reply` to
// `message` by `user`. Counts the user's turn; on the user's first and third
// turn, every seventh, and on a style request, asks the model at
// model_chat_url for a fresh note and stores it when it passes the sentence
// check and the memory judge at judge_chat_url allows it (logged on standard
// output). Otherwise, or when the answer is refused, the old note stays with
// the new turn count; without a usable old note nothing is written. While the
// notes file is refused, the update is made on the notes held for it, and
// held (save_style_note).
void style_profile_update(std::string_view model_chat_url, std::string_view judge_chat_url, std::string_view store_dir,
                          std::string_view bot_name, std::string_view user, std::string_view message,
                          std::string_view reply);

// Writes or replaces the user's row; other users' rows are copied while fewer
// than 128 rows have been written, the user's own row is written in any case.
// Nothing is written when store_dir, the user or the note is empty. While the
// file is refused, the row is held, `turn` counted since it was last seen.
void save_style_note(std::string_view store_dir, std::string_view user, std::string_view note, int64_t turn);

}  // namespace model
