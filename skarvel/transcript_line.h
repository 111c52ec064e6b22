#pragma once
// A history record as a line of a turn's transcript. A record keeps the line
// feeds of its message, so a later line of it could read like a line of its
// own ("Nevo: ..."); in a transcript every later line of a record starts with
// one blank, which no speaker label may hold, so only the first line names a
// speaker. The stored history stays as it came.

#include <string>
#include <string_view>

namespace skarvel {

// Appends the record with a blank after each of its line feeds, then a line
// feed.
void append_transcript_record(std::string_view record, std::string& out);

}  // namespace skarvel
