/*
 * Rebuilds a channel-history report from recorded text, with no server involved. Each record is
 * split into speaker and text and filtered by the parsed query's speaker and words. Matching lines
 * are gathered first, because the header's counts are known only after the walk.
 */
#include "tools/replay_channel_history.h"

#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/base/text_match.h"
#include "tools/history_lines.h"
#include "tools/history_query.h"

namespace tools {

namespace {

constexpr std::size_t kLineTextBytes = 277;

}  // namespace

bool replay_channel_history(std::string_view recorded_history, std::string_view query_text, bool from_message,
                            std::string& out) {
  const HistoryQuery query = parse_history_query(query_text, from_message);
  int64_t scanned = 0;
  int64_t matched = 0;
  std::string lines;
  // Returning false for every record keeps the walk going to the last record.
  base::any_piece(recorded_history, base::kRecordEnd, [&](std::string_view record) {
    const std::size_t colon = record.find(':');
    // The speaker stands exactly as recorded, blanks and all.
    const std::string_view speaker = colon == std::string_view::npos ? "user" : record.substr(0, colon);
    const std::string_view text =
        base::trim_blanks(colon == std::string_view::npos ? record : record.substr(colon + 1));
    // Blank texts, empty records included, do not count as scanned.
    if (text.empty()) return false;
    ++scanned;
    // A case-blind substring test on the untrimmed speaker.
    if (!query.speaker.empty() && !base::contains_ci(speaker, query.speaker)) return false;
    if (!matches_query_words(text, speaker, query.words)) return false;
    ++matched;
    lines.append(speaker);
    lines.append(": ");
    // Cut to 277 bytes at a character boundary, with tabs and line feeds folded to blanks, as the
    // tests show.
    clip_history_text(text, kLineTextBytes, lines);
    lines.push_back('\n');
    return false;
  });
  // Written even when nothing matched, so the caller always gets the counts.
  out += "CHANNEL HISTORY (replay, window=last " + std::to_string(query.hours) +
         "h, scanned=" + std::to_string(scanned) + " msgs, matched=" + std::to_string(matched) + "):\n";
  out += lines;
  return matched > 0;
}

}  // namespace tools
