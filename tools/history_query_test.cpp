/*
 * Table tests fix the history-query grammar. Each row gives a text, whether it came as a chat
 * message or a tool argument, and the expected window, speaker and words. Smaller tables cover
 * token trimming, unit words, fillers and time-stamp reading.
 */
#include "tools/history_query.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// Named flags for the from_message argument, so each row shows which path it exercises.
constexpr bool kMessage = true;
constexpr bool kTool = false;

TEST(ParseHistoryQuery, Table) {
  struct Row {
    const char* label;
    std::string text;
    bool from_message;
    int64_t hours;
    std::string speaker;
    std::string words;
  };
  // Some traces. In "2h all time" the token "2h" sets the window, so phrase search never runs and
  // the hours stay 2. In "past few days" as a tool argument, "past" is filler and "days" a unit,
  // so "few" is the only word, and the phrase "past few" gives 24. In "4611686018427387904 days",
  // the number is 2^62; times 24 it overflows, saturates, and is clamped to 44400.
  const Row rows[] = {
      {"empty message", "", kMessage, 24, "", ""},
      {"empty argument", "", kTool, 24, "", ""},
      {"window, speaker and word", "7d from:JWix vulkan", kTool, 168, "JWix", "vulkan"},
      {"days as a suffix", "30d", kTool, 720, "", ""},
      {"a filter word alone widens to a month", "vulkan", kTool, 720, "", "vulkan"},
      {"plain words of a message filter nothing", "vulkan", kMessage, 24, "", ""},
      {"past few from a message", "rate the past few jokes", kMessage, 24, "", ""},
      {"number then unit word", "3 days", kMessage, 72, "", ""},
      {"punctuation and @ around the key", "(from:@JWix),", kTool, 720, "JWix", ""},
      {"the value after the first colon", "speaker=a:b", kTool, 720, "b", ""},
      {"from= without a colon", "from=ann", kTool, 720, "ann", ""},
      {"keys are case-sensitive", "FROM:JWix", kTool, 720, "", "FROM:JWix"},
      {"a later speaker wins", "from:A speaker=B", kTool, 720, "B", ""},
      {"empty speaker value changes nothing", "from: vulkan", kTool, 720, "", "vulkan"},
      {"a later window wins", "hours=5 days=2", kTool, 48, "", ""},
      {"a later suffix window wins", "2d 3h", kTool, 3, "", ""},
      {"unreadable hours= is used up", "h=24h", kTool, 24, "", ""},
      {"hours not above 0 are used up", "hours=-5", kTool, 24, "", ""},
      {"signed hours=", "hours=+6", kTool, 6, "", ""},
      {"above the bound", "10 years", kTool, 44400, "", ""},
      {"one year", "1y", kTool, 8880, "", ""},
      {"weeks as a separate word", "2 wks", kTool, 336, "", ""},
      {"the bound itself", "hours=44400", kTool, 44400, "", ""},
      {"one hour is kept", "1h", kTool, 1, "", ""},
      {"no unit after the digits", "1.5h", kTool, 720, "", "1.5h"},
      {"zero days", "0d", kTool, 720, "", "0d"},
      {"minutes are no unit", "5min", kTool, 720, "", "5min"},
      {"digits with no word after them", "5", kTool, 720, "", "5"},
      {"a number that overflows is no window", "99999999999999999999h", kTool, 720, "", "99999999999999999999h"},
      {"a product that overflows is above the bound", "days=999999999999999999", kTool, 44400, "", ""},
      {"a suffix product that overflows", "9223372036854775807y", kTool, 44400, "", ""},
      {"a word product that overflows", "4611686018427387904 days", kMessage, 44400, "", ""},
      {"did X say from a message", "what did @JWix say about shaders?", kMessage, 720, "JWix", ""},
      {"did you say names nobody", "did you say that", kMessage, 24, "", ""},
      {"did X wrote, any case", "DID bob WROTE it", kMessage, 720, "bob", ""},
      {"a name with a bad byte names nobody", "did b*b say", kMessage, 24, "", ""},
      {"did needs two words after it", "did bob", kMessage, 24, "", ""},
      {"did X say is plain words in a tool argument", "did bob say", kTool, 720, "", "did bob say"},
      {"words only after query=", "vulkan query=shader glsl", kMessage, 24, "", "shader glsl"},
      {"phrase search sees the keyword value", "q=monthly", kTool, 720, "", "monthly"},
      {"empty query= still marks", "q= vulkan", kMessage, 24, "", "vulkan"},
      {"fillers never filter", "the last messages in chat", kTool, 24, "", ""},
      {"all as a tool argument", " ALL ", kTool, 8880, "", ""},
      {"all from a message", "all", kMessage, 24, "", ""},
      {"all time phrase", "show all time", kMessage, 8880, "", ""},
      {"entire history phrase", "the entire history", kTool, 8880, "", ""},
      {"past few days", "past few days", kTool, 24, "", "few"},
      {"past few weeks", "past few weeks", kMessage, 168, "", ""},
      {"two weeks from a message", "two weeks", kMessage, 336, "", ""},
      {"fortnight", "over the last fortnight", kMessage, 336, "", ""},
      {"yesterday", "what did JWix say yesterday?", kMessage, 48, "JWix", ""},
      {"last night", "LAST NIGHT", kMessage, 48, "", ""},
      {"before I woke up", "what was said before you woke up", kMessage, 24, "", ""},
      {"a token window beats every phrase", "2h all time", kTool, 2, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const HistoryQuery query = parse_history_query(row.text, row.from_message);
    EXPECT_EQ(query.hours, row.hours);
    EXPECT_EQ(query.speaker, row.speaker);
    EXPECT_EQ(query.words, row.words);
  }
}

TEST(ParseHistoryQuery, TokensSplitAtControlBytesAndKeepHighBytes) {
  // The tab and newline split words, while the two high bytes of "é" stay inside the first word.
  // The one-byte "x" is kept, because only matches_query_words skips short words.
  const HistoryQuery query = parse_history_query("caf\xC3\xA9\tshader\nx", false);
  EXPECT_EQ(query.words, "caf\xC3\xA9 shader x");
}

TEST(TrimQueryToken, CutsEnclosingPunctuationOnly) {
  struct Row {
    const char* token;
    const char* trimmed;
  };
  // Only the listed marks are cut, and only at the ends: "a(b)" loses just its closing bracket and
  // ",x" keeps its comma. Colons are never cut, so "from:" survives for the key check.
  const Row rows[] = {
      {"\"'([word])'\"", "word"},
      {"why?!.", "why"},
      {"JWix:", "JWix:"},
      {"from:", "from:"},
      {"()", ""},
      {"'", ""},
      {"a(b)", "a(b"},
      {",x", ",x"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(trim_query_token(row.token), row.trimmed) << row.token;
  }
}

TEST(TimeUnitWord, WholeWordsIgnoreCasePrefixesDoNot) {
  struct Row {
    const char* word;
    int64_t hours;
  };
  // Whole words ignore case ("HRS", "Y"), but prefixes match only in their three listed spellings,
  // so "Hours" gives 1 and "hOURS" gives 0. A prefix also accepts longer words such as "daylight"
  // and "weekend", while "hrss" fits neither kind.
  const Row rows[] = {
      {"h", 1},       {"HRS", 1},       {"Hours", 1}, {"hOURS", 0},    {"d", 24},    {"days", 24},
      {"DAYS", 24},   {"daylight", 24}, {"dAY", 0},   {"w", 168},      {"wks", 168}, {"weekend", 168},
      {"WEEKS", 168}, {"Mo", 720},      {"mos", 720}, {"months", 720}, {"Y", 8880},  {"Years", 8880},
      {"m", 0},       {"min", 0},       {"", 0},      {"hrss", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(time_unit_word(row.word), row.hours) << row.word;
  }
}

TEST(IsQueryFiller, ListedWordsAndUnits) {
  for (const char* word : {"last", "PAST", "Messages", "here", "of", "weeks", "h"}) {
    EXPECT_TRUE(is_query_filler(word)) << word;
  }
  // "lasts" is not filler because fillers match whole words only. The empty word matches no
  // filler, since empty table slots are skipped and no unit prefix starts an empty string.
  for (const char* word : {"vulkan", "lasts", "few", "", "did"}) {
    EXPECT_FALSE(is_query_filler(word)) << word;
  }
}

TEST(ParseIsoTime, Table) {
  struct Row {
    const char* text;
    int64_t seconds;
  };
  // The fraction and the offset after the seconds are ignored, so "+02:00" does not shift the
  // result. A one-digit month moves every later field, so a read fails and gives 0. Stamps before
  // 1970 come out negative.
  const Row rows[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-01-01T01:00:00Z", 1735693200},
      {"2025-01-02T01:00:00Z", 1735693200 + 86400},
      {"2025-01-01T01:00:00.500+02:00", 1735693200},
      {"2025/01/01 01:00:00", 1735693200},
      {"2024-02-29T12:34:56", 1709210096},
      {"2000-03-01T00:00:00", 951868800},
      {"1969-12-31T23:59:59", -1},
      {"2024-13-01T00:00:00", 1735689600},  // month 13 is next January
      {"2025-1-01T01:00:00Z", 0},
      {"2025-01-01", 0},
      {"2025-01-01T01:00:0", 0},
      {"", 0},
      {"abcd-01-01T00:00:00", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_iso_time(row.text), row.seconds) << row.text;
  }
}

}  // namespace
}  // namespace tools
