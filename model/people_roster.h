#pragma once
// Who is in the conversation, for the reply turn's prompt: the speakers of the
// recent chat lines and the "People in this chat:" roster with each person's
// role and pronouns (from the people file).
//
// A transcript is the channel's records, oldest first, each a speaker, a
// colon, a blank and the text; the agent's own are known by their flag. A
// record has a speaker label when its first colon stands after 1 to 32 bytes
// that are all ASCII letters, digits, "_", "." or "-"; the label is the part
// before the colon.

#include <string>
#include <string_view>

#include "env/base/chat_record.h"

namespace model {

// The line's speaker label, or an empty view when it has none.
std::string_view speaker_label(std::string_view line);

// Adds the trimmed name and a line feed to a name list (names each followed by
// a line feed, in the order first added), unless it is empty, longer than 40
// bytes, or listed already under A-Z folding. A name of several lines is
// listed as one, its later lines behind one blank (base::append_prompt_line).
void add_unique_name(std::string& list, std::string_view name);

// Appends each speaker of the transcript that `out` does not list yet (A-Z
// folded), followed by a line feed: bot_name for the agent's own records, the
// speaker label of anyone else's; a name keeps the case it first had.
void collect_speaker_names(const base::ChatRecords& transcript, std::string_view bot_name, std::string& out);

// Appends "People in this chat:" and at most 12 entries " <name> (<role
// mark><pronouns>)", ", " between entries, then ".". The people are, in this
// order: the bot, the speaker, the author of reply_context ("<author>: <text>"),
// the speakers of the last 1777 bytes of the transcript (whole records, as
// base::records_tail cuts them), each peer of the
// comma-separated `peers` of 2 bytes or more that the message or reply_context
// contains (A-Z folded), and each people-file name of 2 bytes or more that they
// mention as a whole word. The role mark is "you, " for the bot and "another
// bot, " for a peer; the pronouns come from the people file, else "pronouns not
// known".
void people_roster(std::string_view bot_name, std::string_view speaker, std::string_view peers,
                   const base::ChatRecords& transcript, std::string_view message, std::string_view reply_context,
                   std::string& out);

}  // namespace model
