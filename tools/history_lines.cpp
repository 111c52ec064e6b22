/*
 * Decides whether a chat message passes a set of filter words and appends a message to a report
 * line in clipped, one-line form. Both functions keep no state and split words with the same
 * splitter as the history query grammar.
 */
#include "tools/history_lines.h"

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "tools/history_query.h"

namespace tools {

bool matches_query_words(std::string_view text, std::string_view name, std::string_view words) {
  std::size_t at = 0;
  for (std::string_view word = next_query_word(words, at); !word.empty(); word = next_query_word(words, at)) {
    if (word.size() < 2) continue;
    if (!base::contains_folded(text, word) && !base::contains_folded(name, word)) return false;
  }
  return true;
}

void clip_history_text(std::string_view text, std::size_t max_bytes, std::string& out) {
  text = base::trim_blanks(text);
  if (text.size() > max_bytes) {
    // text[cut] is the first byte that would be dropped (cut < size here). Stepping back over
    // UTF-8 continuation bytes (10xxxxxx) ends the kept part just before a character's lead byte,
    // so no character is split.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace tools
