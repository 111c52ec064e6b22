/*
 * Puts one blank after each line feed of a record, then ends the record with a line feed.
 */
#include "skarvel/transcript_line.h"

namespace skarvel {

void append_transcript_record(std::string_view record, std::string& out) {
  for (char c : record) {
    out += c;
    if (c == '\n') out += ' ';
  }
  out += '\n';
}

}  // namespace skarvel
