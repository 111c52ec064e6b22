#include "skarvel/resume_requests.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/pieces.h"
#include "env/base/reply_leak.h"
#include "env/base/text_match.h"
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
constexpr std::size_t resumed_line_min_bytes = 451;
constexpr std::size_t resumed_tail_bytes = 375;

struct Record {
  std::string_view whole;
  std::string_view speaker;  // before the first ":"; empty without one
  std::string_view text;     // after it, trimmed; the whole record trimmed without one
};

Record split_record(std::string_view whole) {
  const std::size_t colon = whole.find(':');
  if (colon == std::string_view::npos) return {whole, {}, base::trim_blanks(whole)};
  return {whole, whole.substr(0, colon), base::trim_blanks(whole.substr(colon + 1))};
}

template <typename Visit>
void for_each_record(std::string_view history, Visit visit) {
  base::any_piece(history, base::kRecordEnd, [&visit](std::string_view record) {
    visit(split_record(record));
    return false;
  });
}
bool same_speaker(std::string_view record_speaker, std::string_view speaker) {
  return !record_speaker.empty() && base::equals_ci(record_speaker, speaker);
}

bool is_eligible(const Record& record, std::string_view bot_name, std::string_view users_text,
                 std::string_view message) {
  if (!record.speaker.empty() && name_listed(users_text, record.speaker)) return false;
  if (env::looks_like_command(record.text) && !base::contains_ci(message, record.text)) return false;
  const bool bot_line = same_speaker(record.speaker, bot_name) || base::equals_ci(record.speaker, "nevo") ||
                        base::equals_ci(record.speaker, "kestel");
  return !(bot_line && base::reply_leak_check(record.text));
}

// Does some word of 5 or more bytes of the message occur in the text?
bool shares_long_word(std::string_view message, std::string_view text) {
  std::size_t i = 0;
  while (i < message.size()) {
    if (!base::is_word_byte(static_cast<unsigned char>(message[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < message.size() && base::is_word_byte(static_cast<unsigned char>(message[end]))) ++end;
    if (end - i >= long_word_min_bytes && base::contains_ci(text, message.substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

}  // namespace

void count_transcript_records(std::string_view history, std::string_view bot_name, std::string_view users_text,
                              std::string_view message, int64_t& count) {
  for_each_record(history, [&](const Record& record) {
    if (is_eligible(record, bot_name, users_text, message)) ++count;
  });
}

void select_transcript_lines(std::string_view history, std::string_view bot_name, std::string_view users_text,
                             std::string_view message, std::string_view speaker, int64_t& index, int64_t count,
                             bool resume, std::string& out) {
  for_each_record(history, [&](const Record& record) {
    if (!is_eligible(record, bot_name, users_text, message)) return;
    const int64_t i = index++;
    const bool from_speaker = same_speaker(record.speaker, speaker);
    const bool from_bot = same_speaker(record.speaker, bot_name);
    bool keep = from_speaker;
    if (!keep && !from_bot) {
      keep = shares_long_word(message, record.text) ||
             (record.speaker.size() >= mentioned_speaker_min_bytes &&
              env::has_whole_word(record.speaker, message, true)) ||
             i + recent_people_records >= count;
    }
    if (!keep && from_bot) keep = i + recent_bot_records >= count;
    if (!keep) return;
    if (resume && from_bot && record.text.size() >= resumed_line_min_bytes) {
      std::string resumed(record.speaker);
      resumed.append(": ...");
      resumed.append(platform::utf8_tail(record.text, resumed_tail_bytes));
      base::append_prompt_line(resumed, out);
    } else {
      base::append_prompt_line(record.whole, out);
    }
    out += '\n';
  });
}

}  // namespace skarvel
