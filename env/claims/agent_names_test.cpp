/*
 * Exercises the agent-name readers, mostly for a persona "Nevo" on the account "helper". It covers
 * an at-mention by either name, naming as a whole word, removal with the longer name first (for
 * pairs where either name holds the other), an empty account, and names that read as the agent's
 * or as a persona's.
 */
#include "env/claims/agent_names.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// The agent Nevo on the account helper: every reader asks by both names.
constexpr AgentNames kAgent{.persona = "Nevo", .account = "helper"};

// Each row checks both readers, so a word-only call shows up as named but not at-mentioned, and a
// name inside a longer word counts as neither.
TEST(AgentNames, ACallByTheAccountCountsAsOneByThePersona) {
  const struct {
    const char* label;
    std::string text;
    bool at_mentioned;
    bool named;
  } rows[] = {
      {"the persona's at-mention", "@NEVO play", true, true},
      {"the account's at-mention", "@Helper play", true, true},
      {"the account as a word", "helper, play", false, true},
      {"the persona as a word", "hey nevo!", false, true},
      {"inside a longer word", "helpers and nevolution", false, false},
      {"someone else", "@sam play", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(at_mentions_agent(row.text, kAgent), row.at_mentioned);
    EXPECT_EQ(names_agent_as_word(row.text, kAgent), row.named);
  }
  // Only the "@" and the name are taken out, so the blanks around them stay (two in the middle)
  // and another person's mention is untouched.
  EXPECT_EQ(without_agent_mentions("@Nevo hi @HELPER and @sam", kAgent), " hi  and @sam");
}

// A name that holds the other is taken out whole, whichever of the two it is.
TEST(AgentNames, TheLongerNameIsTakenOutFirst) {
  // Each row has its own names, so the case where the persona is the longer name is tested as well
  // as the case where the account is.
  const struct {
    const char* label;
    AgentNames agent;
    std::string text;
    std::string without;
  } rows[] = {
      {"an account that holds the persona's name", {.persona = "Nevo", .account = "nevo_bot"},
       "@NEVO_BOT search for snow", " search for snow"},
      {"both mentions", {.persona = "Nevo", .account = "nevo_bot"}, "@nevo_bot and @nevo", " and "},
      {"a persona that holds the account's name", {.persona = "Kestel_prime", .account = "kestel"},
       "@Kestel_prime hi @kestel", " hi "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(without_agent_mentions(row.text, row.agent), row.without);
  }
}

// With the account empty, "@" plus the account would be the bare "@", which "@ hi" holds; these
// checks show that the empty name is skipped rather than matched.
TEST(AgentNames, AnUnknownAccountNamesNobody) {
  const AgentNames persona_only{.persona = "Nevo"};
  EXPECT_FALSE(at_mentions_agent("@ hi", persona_only));
  EXPECT_FALSE(names_agent_as_word("hi", persona_only));
  EXPECT_EQ(without_agent_mentions("@ hi", persona_only), "@ hi");
  EXPECT_FALSE(reads_as_agent("Ann", persona_only));
}

// The first two rows put bytes outside ASCII inside the names and still expect them to read as the
// persona and the account; "Kestel" reads only as a persona, not as the agent.
TEST(AgentNames, ANameReadsAsTheAgentsOrAPersonas) {
  const struct {
    const char* label;
    std::string name;
    bool agent;
    bool persona;
  } rows[] = {
      {"the persona", "N\xD0\xB5vo", true, true},
      {"the account", "\xEF\xBD\x88" "elper", true, true},
      {"the other persona", "Kestel", false, true},
      {"someone else", "Nadia", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(reads_as_agent(row.name, kAgent), row.agent);
    EXPECT_EQ(reads_as_a_persona(row.name, kAgent), row.persona);
  }
}

}  // namespace
}  // namespace env
