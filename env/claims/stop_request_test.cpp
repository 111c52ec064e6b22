/*
 * Runs is_stop_request over a labelled table of messages, each row giving the persona name, the
 * addressed flag, the expected answer and an optional account name. Rows are grouped by the rule
 * they exercise: normalising, byte-for-byte question openings, length limits, empty names, account
 * names and non-ASCII case. SCOPED_TRACE tags every failure with its row's label.
 */
#include "env/claims/stop_request.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(IsStopRequest, Table) {
  struct Row {
    const char* label;
    std::string message;
    // An empty name turns off the name rules, so "@X stop" then counts as a mention of someone
    // else unless the row is addressed.
    const char* name;
    bool addressed;
    bool expected;
    // Defaults to empty, so rows that leave it out test the persona's name alone.
    const char* account = "";
  };
  // Length rows, traced: "stop " plus 53 bytes is 58 and fails the raw limit of 57; plus 52 is 57
  // raw, but its normalised form is still 57 and exceeds 47; plus 42 gives a 47-byte form that
  // holds "stop" as a word and passes; plus 43 gives 48 and fails.
  const Row rows[] = {
      // The built-in stop cases of the environment self-test.
      {"at-mention and stop", "@Kestel stop", "Kestel", true, true},
      {"whole-message phrase needs no addressing", "stop", "Kestel", false, true},
      {"leading name dropped, stop as a word", "kestel pls stop looping!", "Kestel", true, true},
      {"whole phrase unaddressed", "knock it off", "Kestel", false, true},
      {"someone else mentioned", "@Nevo stop", "Kestel", false, false},
      {"negation", "don't stop playing", "Kestel", true, false},
      {"question", "why do cars stop at red lights?", "Kestel", true, false},
      // Normalising.
      {"punctuation and case", "STOP!!!", "Kestel", false, true},
      {"full stop", "Stop.", "Kestel", false, true},
      {"trailing name dropped", "stop it, Kestel", "Kestel", false, true},
      {"inner blanks collapse", "  please \t\n stop  ", "", false, true},
      {"stopping is no stop word", "stopping now", "Kestel", true, false},
      {"inside a sentence unaddressed", "hey, stop that", "Kestel", false, false},
      {"inside a sentence addressed", "hey, stop that", "Kestel", true, true},
      {"inside a sentence naming the agent", "hey kestel, stop that", "Kestel", false, true},
      {"inside phrase addressed", "ok just take a break now", "Kestel", true, true},
      // Question openings compare byte for byte.
      {"capitalised question", "Why stop now", "Kestel", true, false},
      {"upper-case why is no question opening", "WHY stop", "Kestel", true, true},
      {"explain cancels", "explain stop", "Kestel", true, false},
      {"Explain does not", "Explain stop", "Kestel", true, true},
      // Lengths.
      {"three bytes", "end", "Kestel", true, false},
      {"four bytes", "halt", "Kestel", false, true},
      {"58 bytes", "stop " + std::string(53, 'x'), "Kestel", true, false},
      {"57 bytes but normalised over 47", "stop " + std::string(52, 'x'), "Kestel", true, false},
      {"47 bytes normalised", "stop " + std::string(42, 'x'), "Kestel", true, true},
      {"48 bytes normalised", "stop " + std::string(43, 'x'), "Kestel", true, false},
      // Names.
      {"empty name: a mention still blocks", "@Kestel stop", "", false, false},
      {"empty name, addressed", "@Kestel stop", "", true, true},
      {"empty", "", "Kestel", true, false},
      // The account's name calls the agent as the persona's does.
      {"at-mention of the account", "@helper stop", "Nevo", false, true, "helper"},
      {"the account's name and a comma", "helper, stop", "Nevo", false, true, "helper"},
      {"the account's name as a word", "NevoBot stop now", "Nevo", false, true, "NevoBot"},
      {"the account at the end", "please stop helper", "Nevo", false, true, "helper"},
      {"the persona beside an account", "Nevo stop", "Nevo", false, true, "helper"},
      {"another account's at-mention still blocks", "@sam stop", "Nevo", false, false, "helper"},
      {"an account's name inside a longer word", "helpers stop it now", "Nevo", false, false, "helper"},
      // Names and case in every script.
      {"the account's name in another case", "\xD1\x85\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80, stop", "Nevo", false, true,
       "\xD0\xA5\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80"},  // хелпер, stop / Хелпер
      {"the account at the end in capitals", "stop \xD0\xA5\xD0\x95\xD0\x9B\xD0\x9F\xD0\x95\xD0\xA0", "Nevo", false, true,
       "\xD0\xA5\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80"},
      {"an at-mention of someone in another script still blocks", "@\xD0\x92\xD0\xB0\xD0\xBD\xD1\x8F stop", "Nevo", false,
       false},  // @Ваня stop
      {"the name and a fullwidth comma", "Nevo\xEF\xBC\x8C stop", "Nevo", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The row's names build the AgentNames argument; the std::string message converts to
    // string_view for the call.
    EXPECT_EQ(is_stop_request(row.message, {.persona = row.name, .account = row.account}, row.addressed),
              row.expected);
  }
}

}  // namespace
}  // namespace env
