#pragma once
// Live tool status between personas that answer in the same chat as their own
// bots: while a reply turn runs a tool, its agent keeps one JSON line in the
// persona's file "<HOME>/.local/share/<persona, A-Z lowered>/tool_status",
//   {"bot":"<persona>","tool":"<tool>","arg":"<argument>","phase":"running"|"done","ts":<ns>}
// (texts escaped by json_escape_lite, the argument cut to 80 bytes at a
// character boundary, ts the wall clock in Unix nanoseconds), and every turn
// reads its peers' files into a "KNOWN LIVE TOOL STATE" block. Each agent
// writes only its own file, through a temporary file and a rename (0600);
// readers need no lock. A persona name that could leave .local/share (empty,
// holding "/", NUL or "..", or starting with ".") has no status file.

#include <string>
#include <string_view>

namespace skarvel {

// Appends the persona's status file path to out and creates the persona's
// directory (that one level, 0700) when missing; false, with nothing appended
// or created, for a name that has no status file.
bool tool_status_path(std::string_view persona, std::string& out);

// Replaces the persona's status file with the status line; failures are
// ignored.
void tool_status_write(std::string_view persona, std::string_view tool, std::string_view arg,
                       std::string_view phase);

// Appends the header "KNOWN LIVE TOOL STATE (only this is real; ...):" and,
// for each peer of the comma-separated list (trimmed; empty entries and the own
// persona, A-Z folded, left out; duplicates kept), a line feed and
// "<peer>: <phase> <tool> (<arg cut to 60 bytes>)", "<peer>: <phase> <tool>"
// without an argument, or "<peer>: none" when its status is missing,
// unreadable, incomplete or 120 s old or older. The later lines of the file's
// phase, tool and argument go behind one blank (base::append_prompt_line).
void live_tool_state(std::string_view own_persona, std::string_view peers, std::string& out);

}  // namespace skarvel
