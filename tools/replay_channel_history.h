#pragma once
// The channel-history tool of a replayed turn: the same kind of report as the
// live tool, answered from the scenario's recorded history instead of the chat
// server.

#include <string>
#include <string_view>

namespace tools {

// Reads the query (as parse_history_query) and lists, in stored order, every
// record of `recorded_history` whose speaker holds the query's speaker and that
// passes its words: records separated by 0x1E, each a speaker, ':' and a text
// (a record without ':' is spoken by "user"). No window, paging or budget
// applies; the window only shows in the header. Appends the report to `out`;
// true when a record matched.
bool replay_channel_history(std::string_view recorded_history, std::string_view query_text, bool from_message,
                            std::string& out);

}  // namespace tools
