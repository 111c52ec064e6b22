/*
 * Picks which chat records go into a reply transcript. for_each_record splits each non-empty
 * record into speaker and text, and is_eligible drops listed game accounts, commands the message
 * does not repeat, and bot lines that reply_leak_check flags. count_transcript_records counts the
 * eligible records first. select_transcript_lines then numbers the same records through index and
 * tests "among the last N" against that count. Both calls must therefore walk the same history,
 * users list and message.
 */
#include "skarvel/resume_requests.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/reply_leak.h"
#include "env/base/text_reading.h"
#include "env/base/word_runs.h"
#include "env/claims/command_tokens.h"
#include "env/claims/whole_word.h"
#include "platform/utf8.h"
#include "skarvel/name_list.h"

namespace skarvel {

namespace {

constexpr std::size_t long_word_min_bytes = 5;
constexpr std::size_t mentioned_speaker_min_bytes = 2;
constexpr int64_t recent_people_records = 11;
constexpr int64_t recent_bot_records = 5;
// Compared with the trimmed text after the speaker, so a text of exactly 450 bytes stays whole.
constexpr std::size_t resumed_line_min_bytes = 451;
// utf8_tail moves the cut forward to a character start, so fewer bytes can come back, as with 373
// after a three-byte character.
constexpr std::size_t resumed_tail_bytes = 375;

struct Record {
  std::string_view whole;
  std::string_view speaker;  // before the first ":"; empty without one
  std::string_view text;     // after it, trimmed; the whole record trimmed without one
  // Taken from the record's flag, not its speaker, so a bot line under any account name still
  // counts as the bot's.
  bool own = false;
};

template <typename Visit>
void for_each_record(const base::ChatRecords& history, Visit visit) {
  for (const base::ChatRecord& record : history) {
    // Empty records are skipped before eligibility, so neither function counts or numbers them.
    if (record.text.empty()) continue;
    visit(Record{record.text, base::record_speaker(record.text), base::record_said(record.text), record.own});
  }
}

bool same_speaker(std::string_view record_speaker, std::string_view speaker) {
  // An empty record speaker never matches, so records without a colon are nobody's, even when the
  // given speaker is also empty.
  return !record_speaker.empty() && base::equals_folded(record_speaker, speaker);
}

bool is_eligible(const Record& record, std::string_view users_text, std::string_view message) {
  // The bot's own records skip the users-list check.
  if (!record.own && !record.speaker.empty() && name_listed(users_text, record.speaker)) return false;
  // A command stays only when the message contains it, compared case-folded, so "!WORK" in the
  // message keeps "!work".
  if (env::looks_like_command(record.text) && !base::contains_folded(message, record.text)) return false;
  // The other persona's lines leak alike; no one else goes by its name.
  const bool bot_line =
      record.own || base::equals_folded(record.speaker, "nevo") || base::equals_folded(record.speaker, "kestel");
  return !(bot_line && base::reply_leak_check(record.text));
}

// Does some word of 5 or more bytes of the message occur in the text?
bool shares_long_word(std::string_view message, std::string_view text) {
  for (const std::string_view word : base::word_runs(message, long_word_min_bytes)) {
    if (base::contains_folded(text, word)) return true;
  }
  return false;
}

}  // namespace

void count_transcript_records(const base::ChatRecords& history, std::string_view users_text,
                              std::string_view message, int64_t& count) {
  // Adds to count without resetting it, so the caller starts it at 0.
  for_each_record(history, [&](const Record& record) {
    if (is_eligible(record, users_text, message)) ++count;
  });
}

void select_transcript_lines(const base::ChatRecords& history, std::string_view users_text,
                             std::string_view message, std::string_view speaker, int64_t& index, int64_t count,
                             bool resume, base::ChatRecords& out) {
  for_each_record(history, [&](const Record& record) {
    if (!is_eligible(record, users_text, message)) return;
    // index advances for every eligible record, kept or not, so after the call it equals count.
    const int64_t i = index++;
    const bool from_bot = record.own;
    bool keep = !from_bot && same_speaker(record.speaker, speaker);
    if (!keep && !from_bot) {
      // With count 32, i = 21 gives 21 + 11 = 32 >= 32 and is kept, while i = 20 is not; the
      // newest 11 are indices 21 to 31.
      keep = shares_long_word(message, record.text) ||
             (record.speaker.size() >= mentioned_speaker_min_bytes &&
              env::has_whole_word(record.speaker, message, true)) ||
             i + recent_people_records >= count;
    }
    // With count 32 the bot keeps only i >= 27, its records among the newest 5 eligible.
    if (!keep && from_bot) keep = i + recent_bot_records >= count;
    if (!keep) return;
    // The text starts empty and the own flag is carried over.
    base::ChatRecord line{{}, record.own};
    if (resume && from_bot && record.text.size() >= resumed_line_min_bytes) {
      std::string resumed(record.speaker);
      resumed.append(": ...");
      // The speaker is written again because record.text excludes it.
      resumed.append(platform::utf8_tail(record.text, resumed_tail_bytes));
      // append_prompt_line puts a blank before each later line, so a line inside the text cannot
      // pass as a new speaker's record.
      base::append_prompt_line(resumed, line.text);
    } else {
      base::append_prompt_line(record.whole, line.text);
    }
    out.push_back(std::move(line));
  });
}

}  // namespace skarvel
