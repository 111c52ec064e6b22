/*
 * One table runs probe_verdict over command shapes, printed tokens, lessons rows and an
 * already-logged command, resetting the shared game knowledge per row and once after the loop so
 * later tests start with empty lessons.
 */
#include "env/core/probe_verdict.h"

#include <gtest/gtest.h>

#include "env/core/game_knowledge.h"

namespace env {
namespace {

TEST(ProbeVerdict, MenuWordsGuessesAndWhatIsNoProbe) {
  struct Row {
    const char* label;
    const char* command;
    const char* tokens;
    const char* lessons;
    const char* logged;  // a command already in the log, or ""
    int64_t verdict;
  };
  // The "!DAILY" fail lesson blocks "!daily" because lessons fold case, while a logged "!Daily"
  // does not, because the log match is exact. "<!work>" is a label, so it shows no family.
  const Row rows[] = {
      {"nothing printed: a menu word", "!help", "", "", "", kMenuProbe},
      {"nothing printed: slash start", "/Start", "", "", "", kMenuProbe},
      {"nothing printed: question mark menu", "?MENU", "", "", "", kMenuProbe},
      {"nothing printed: another prefix", "$help", "", "", "", kNoProbe},
      {"nothing printed: no menu word", "!daily", "", "", "", kNoProbe},
      {"a guess in a printed family", "!daily", "!work <Shop> ", "", "", kGuessProbe},
      {"a guess that failed before", "!daily", "!work ", "any\t!DAILY\tfail\t\t1\n", "", kNoProbe},
      {"a lesson that did not fail", "!daily", "!work ", "any\t!daily\tok\n", "", kGuessProbe},
      {"a menu word in the family", "!info", "!work ", "any\t!info\tfail\n", "", kMenuProbe},
      {"two prefix bytes, too short", "!!go", "!!run ", "", "", kNoProbe},
      {"two prefix bytes", "!!help", "!!run ", "", "", kMenuProbe},
      {"a blank after the word", "!buy sword", "!buy ", "", "", kNoProbe},
      {"punctuation after the prefix", "!buy-now", "!buy ", "", "", kNoProbe},
      {"no prefix", "work", "!work ", "", "", kNoProbe},
      {"only labels printed", "!daily", "<!work> ", "", "", kNoProbe},
      {"already tried", "!daily", "!work ", "", "!daily", kNoProbe},
      {"tried in another case", "!daily", "!work ", "", "!Daily", kGuessProbe},
      {"a menu word already tried", "!help", "", "", "!help", kNoProbe},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A whole fresh GameKnowledge, not just new lessons, so no other field carries over from a row
    // or an earlier test.
    game_knowledge() = GameKnowledge{};
    game_knowledge().lessons = row.lessons;
    ActionLog log;
    // The entry is logged as not sent, which is enough: probe_verdict cancels on any entry with
    // the command.
    if (*row.logged != '\0') env_log_action(log, row.logged, "(not sent: x)", false, "", "");
    EXPECT_EQ(probe_verdict(row.command, row.tokens, log), row.verdict);
  }
  game_knowledge() = GameKnowledge{};
}

}  // namespace
}  // namespace env
