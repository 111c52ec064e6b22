/*
 * Reads a free-form history request into a HistoryQuery, and reads chat time stamps into Unix
 * seconds. The request text is split into trimmed tokens and scanned once. Keyword tokens set the
 * speaker, the window or filter words, and number-and-unit tokens set the window. Remaining tokens
 * become filter words unless they are filler, or come from a message before a query keyword. If no
 * token gave a window, phrase search over the raw text supplies one, then a default applies, and
 * the result is clamped.
 */
#include "tools/history_query.h"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "platform/numbers.h"

namespace tools {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Whole words match in any ASCII case, but prefixes match only as spelled, so "Hours" and
// "daylight" count and "hOURS" does not. Empty slots only pad the rows and are skipped.
struct TimeUnit {
  std::array<std::string_view, 3> words;     // whole word, ASCII case-insensitive
  std::array<std::string_view, 3> prefixes;  // exact case
  int64_t hours;
};

// Tried top to bottom; in a row the whole words before the prefixes.
constexpr std::array<TimeUnit, 5> kTimeUnits = {{
    {{"h", "hr", "hrs"}, {"hour", "Hour", "HOUR"}, 1},
    {{"d", "", ""}, {"day", "Day", "DAY"}, 24},
    {{"w", "wk", "wks"}, {"week", "Week", "WEEK"}, 168},
    {{"mo", "mos", ""}, {"month", "Month", "MONTH"}, 720},
    {{"y", "yr", "yrs"}, {"year", "Year", "YEAR"}, 8880},
}};

// Matched as whole words in any case. A tool argument leaves them out of its filter words, so "the
// last messages in chat" filters nothing.
constexpr std::array<std::string_view, 27> kFillerWords = {
    "last",    "past", "previous", "prev",    "recent", "all",  "time",  "entire",    "history",
    "channel", "chat", "messages", "message", "msgs",   "msg",  "today", "yesterday", "earlier",
    "ago",     "in",   "the",      "for",     "of",     "over", "since", "before",    "here",
};

constexpr std::array<std::string_view, 5> kSpeakerKeys = {"from:", "from=", "From:", "user:", "speaker="};
constexpr std::array<std::string_view, 2> kHourKeys = {"hours=", "h="};
constexpr std::array<std::string_view, 2> kDayKeys = {"days=", "d="};
constexpr std::array<std::string_view, 3> kQueryKeys = {"query=", "q=", "search="};
constexpr std::array<std::string_view, 5> kSayVerbs = {"say", "said", "post", "write", "wrote"};
constexpr std::array<std::string_view, 6> kNotASpeaker = {"you", "we", "they", "someone", "anyone", "people"};

struct WindowPhrase {
  std::string_view phrase;
  int64_t hours;
};

// Searched in this order when no token gave a window. The bare "all" of a tool
// argument sits between the history phrases and "year".
constexpr std::array<WindowPhrase, 3> kAllTimePhrases = {{
    {"all time", 8880},
    {"entire history", 8880},
    {"all history", 8880},
}};
// These are substring matches and the first hit wins, so longer phrases come before their parts.
// "two weeks" hits "two week" (336) before "week" (168), and "past few weeks" hits "week" before
// the catch-all "past few".
constexpr std::array<WindowPhrase, 16> kWindowPhrases = {{
    {"year", 8880},
    {"month", 720},
    {"two week", 336},
    {"fortnight", 336},
    {"week", 168},
    {"three day", 72},
    {"two day", 48},
    {"couple day", 48},
    {"yesterday", 48},
    {"last night", 48},
    {"today", 24},
    {"earlier", 24},
    {"woke up", 24},
    {"waking up", 24},
    {"past few", 24},
    {"last few", 24},
}};
constexpr int64_t kAllTimeHours = 8880;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
bool starts_with_any(std::string_view token, const std::array<std::string_view, N>& prefixes) {
  for (const std::string_view prefix : prefixes) {
    if (token.starts_with(prefix)) return true;
  }
  return false;
}

template <std::size_t N>
bool equals_any_ci(std::string_view word, const std::array<std::string_view, N>& words) {
  for (const std::string_view candidate : words) {
    if (!candidate.empty() && base::equals_ci(word, candidate)) return true;
  }
  return false;
}

// The words of the text, each trimmed, the empty ones dropped.
std::vector<std::string_view> query_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  for (std::string_view word = next_query_word(text, at); !word.empty(); word = next_query_word(text, at)) {
    const std::string_view token = trim_query_token(word);
    if (!token.empty()) tokens.push_back(token);
  }
  return tokens;
}

std::string_view after_first(std::string_view token, char separator) {
  const std::size_t at = token.find(separator);
  return at == std::string_view::npos ? std::string_view() : token.substr(at + 1);
}

// A product beyond the 64-bit range is as good as any window above the maximum.
int64_t saturating_product(int64_t a, int64_t b) {
  // The GCC/Clang builtin reports overflow instead of wrapping. The saturated value is clamped to
  // history_hours_max later.
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kInt64Max : product;
}

std::optional<int64_t> positive_number(std::string_view text) {
  const std::optional<int64_t> number = platform::parse_int64(text);
  if (!number || *number <= 0) return std::nullopt;
  return number;
}

// "7d", "24h", "2wks": the hours of the digits times the unit after them.
std::optional<int64_t> number_with_unit(std::string_view token) {
  std::size_t digits = 0;
  while (digits < token.size() && is_digit(token[digits])) ++digits;
  if (digits == 0 || digits == token.size()) return std::nullopt;
  const std::optional<int64_t> number = positive_number(token.substr(0, digits));
  // The whole rest of the token must name a unit. "1.5h" leaves ".5h" and "5min" leaves "min", so
  // both fail and stay filter words. "0d" fails the positive check.
  const int64_t unit = time_unit_word(token.substr(digits));
  if (!number || unit <= 0) return std::nullopt;
  return saturating_product(*number, unit);
}

bool all_digits(std::string_view token) {
  for (const char c : token) {
    if (!is_digit(c)) return false;
  }
  return !token.empty();
}

bool is_speaker_name(std::string_view name) {
  if (name.empty() || name.size() > 32 || equals_any_ci(name, kNotASpeaker)) return false;
  // Letters and digits of any script, "_", "." and "-".
  for (std::size_t at = 0; at < name.size(); at += base::character_bytes(name, at)) {
    if (!(!base::word_closed_at(name, at) || name[at] == '.' || name[at] == '-')) return false;
  }
  return true;
}

void append_word(std::string& words, std::string_view word) {
  if (!words.empty()) words.push_back(' ');
  words.append(word);
}

// Searches the raw text, so keyword values count too: "q=monthly" contains "month" and gives 720.
int64_t window_by_phrase(std::string_view text, bool from_message) {
  for (const WindowPhrase& row : kAllTimePhrases) {
    if (base::contains_ci(text, row.phrase)) return row.hours;
  }
  // Matches only when the whole trimmed text is "all" and the text is a tool argument. A message
  // saying "all" falls through to the other phrases.
  if (!from_message && base::equals_ci(base::trim_blanks(text), "all")) return kAllTimeHours;
  for (const WindowPhrase& row : kWindowPhrases) {
    if (base::contains_ci(text, row.phrase)) return row.hours;
  }
  return 0;
}

}  // namespace

std::string_view next_query_word(std::string_view text, std::size_t& at) {
  // The cast to unsigned keeps UTF-8 bytes of 0x80 and above from being taken as separators.
  const auto separates = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (at < text.size() && separates(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !separates(text[at])) ++at;
  return text.substr(start, at - start);
}

std::string_view trim_query_token(std::string_view token) {
  constexpr std::string_view front_cut = "\"'([";
  constexpr std::string_view back_cut = "\"')],.!;?";
  while (!token.empty() && front_cut.find(token.front()) != std::string_view::npos) token.remove_prefix(1);
  while (!token.empty() && back_cut.find(token.back()) != std::string_view::npos) token.remove_suffix(1);
  return token;
}

int64_t time_unit_word(std::string_view word) {
  for (const TimeUnit& unit : kTimeUnits) {
    // Each row tries its whole words and then its prefixes before moving on, and the first match
    // gives the hours. For example, "mos" passes the hour, day and week rows and matches a month
    // word, giving 720.
    if (equals_any_ci(word, unit.words)) return unit.hours;
    if (starts_with_any(word, unit.prefixes)) return unit.hours;
  }
  return 0;
}

bool is_query_filler(std::string_view word) { return equals_any_ci(word, kFillerWords) || time_unit_word(word) > 0; }

HistoryQuery parse_history_query(std::string_view query_text, bool from_message) {
  const std::vector<std::string_view> tokens = query_tokens(query_text);
  HistoryQuery query;
  int64_t window = 0;
  bool window_given = false;
  bool explicit_query = false;
  // Records a window only when a value was read. A later window token overwrites an earlier one,
  // so "2d 3h" gives 3.
  const auto set_window = [&](std::optional<int64_t> hours) {
    if (!hours) return false;
    window = *hours;
    window_given = true;
    return true;
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    // Keywords use up their token whether or not the value is any good.
    if (starts_with_any(token, kSpeakerKeys)) {
      // A colon anywhere wins over "=", so "speaker=a:b" yields "b".
      std::string_view value =
          token.find(':') != std::string_view::npos ? after_first(token, ':') : after_first(token, '=');
      if (value.starts_with('@')) value.remove_prefix(1);
      if (!value.empty()) query.speaker = std::string(value);
      continue;
    }
    if (starts_with_any(token, kHourKeys)) {
      // An unreadable or non-positive value, as in "h=24h" or "hours=-5", still uses up the token,
      // so it never becomes a filter word.
      set_window(positive_number(after_first(token, '=')));
      continue;
    }
    if (starts_with_any(token, kDayKeys)) {
      if (const std::optional<int64_t> days = positive_number(after_first(token, '='))) {
        set_window(saturating_product(*days, 24));
      }
      continue;
    }
    if (starts_with_any(token, kQueryKeys)) {
      const std::string_view value = after_first(token, '=');
      if (!value.empty()) append_word(query.words, value);
      explicit_query = true;
      continue;
    }
    if (set_window(number_with_unit(token))) continue;
    // Digits followed by a unit word, as in "3 days", give 72. If the next token is not a unit,
    // the digits fall through as an ordinary word.
    if (all_digits(token) && i + 1 < tokens.size()) {
      const std::optional<int64_t> number = positive_number(token);
      const int64_t unit = time_unit_word(tokens[i + 1]);
      if (number && unit > 0) {
        set_window(saturating_product(*number, unit));
        ++i;  // the unit word is used up too
        continue;
      }
    }
    // Applies only to messages. The say-verb two tokens on is compared in any case, so "DID bob
    // WROTE it" names bob.
    if (from_message && base::equals_ci(token, "did") && i + 2 < tokens.size() &&
        equals_any_ci(tokens[i + 2], kSayVerbs)) {
      std::string_view name = tokens[i + 1];
      if (name.starts_with('@')) name.remove_prefix(1);
      if (is_speaker_name(name)) query.speaker = std::string(name);
      // "did" itself goes on as an ordinary word; the name and the verb are read
      // again when the scan reaches them.
    }
    // A message adds filter words only after a query keyword has been seen. Earlier words, "did"
    // and the name are dropped.
    if (from_message && !explicit_query) continue;
    if (!is_query_filler(token)) append_word(query.words, token);
  }

  if (!window_given) {
    window = window_by_phrase(query_text, from_message);
    if (window == 0) {
      // A tool argument "vulkan" gets 720 hours, while the same text as a message, which has no
      // speaker and no words, gets 24.
      window = (!query.speaker.empty() || (!from_message && !query.words.empty())) ? 720 : 24;
    }
  }
  if (window < 1) window = 24;
  // Clamps saturated products and large counts: "10 years" is 88800 hours and becomes 44400.
  if (window > history_hours_max) window = history_hours_max;
  query.hours = window;
  return query;
}

int64_t parse_iso_time(std::string_view text) {
  // Fields are read at fixed offsets and the separators are never checked, so "2025/01/01
  // 01:00:00" reads like the dash form. Values are not range-checked either, so month 13 of 2024
  // lands on 2025-01-01.
  if (text.size() < 19) return 0;
  struct Field {
    std::size_t at;
    std::size_t length;
  };
  constexpr std::array<Field, 6> kFields = {{{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}}};
  std::array<int64_t, 6> value{};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::optional<int64_t> read = platform::parse_int64(text.substr(kFields[i].at, kFields[i].length));
    if (!read) return 0;
    value[i] = *read;
  }
  const auto [year, month, day, hour, minute, second] = value;
  // Days from the civil date, on years that begin in March (proleptic Gregorian).
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t shifted_month = month > 2 ? month - 3 : month + 9;
  // Example 2024-02-29: y is 2023, shifted_month is 11, and doy is (1683+2)/5 + 28 = 365. Then doe
  // is 23*365 + 5 + 365 = 8765, and days is 5*146097 + 8765 - 719468 = 19782. With 12:34:56 added
  // this gives 1709210096.
  const int64_t doy = (153 * shifted_month + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace tools
