/*
 * Tests triage_message using the persona "Nevo" and one listed account, "Rockhop". A table of rows
 * builds each history from a fixed exchange and filler records. The last test checks that
 * upload_base_url uses the shared setting first, then NEVO_RAROR_URL, then public_base_url.
 */
#include "skarvel/game_triage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skarvel/session/chat_server.h"
#include "skarvel/settings.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

const std::string users = "Rockhop\n";

// Records from an unlisted, non-own speaker that only push the exchange back in the 37-record
// window.
base::ChatRecords fillers(int n) {
  base::ChatRecords records;
  for (int i = 0; i < n; ++i) records.push_back({"Ana: chat " + std::to_string(i)});
  return records;
}

// a is taken by value, so the shared exchange constant stays unchanged.
base::ChatRecords joined(base::ChatRecords a, const base::ChatRecords& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An own command followed by a listed account's answer: the smallest active exchange.
const base::ChatRecords exchange = {{"Nevo: !work", true}, {"Rockhop: You found 5 gems"}};
// Each listed line ends with 0x1E, the form triage_message expects for listed_user_lines.
const std::string said = "You found 5 gems\x1e";

TEST(TriageMessage, Table) {
  struct Row {
    const char* label;
    base::ChatRecords history;
    std::string listed_lines;
    std::string turn_text;
    base::ChatRecord reply_quote;
    std::string prior_line;
    bool expected;
  };
  // Window edge: exchange plus 35 fillers is 37 records, so the scan starts at 0 and sees the
  // command; with 36 fillers it starts at 1, skips the command, and the row gives false.
  const Row rows[] = {
      {"keep going after an exchange", exchange, said, "keep going", {}, "", true},
      {"keep going without an exchange", {{"Ana: hi"}}, "", "keep going", {}, "", false},
      {"stop beats a request to play", exchange, said, "stop it, let's play later", {}, "", false},
      {"a link is no game", exchange, said, "keep going https://example.org/tips", {}, "", false},
      {"an image to look at is no game", exchange, said, "keep going and describe /uploads/a.png", {}, "", false},
      {"a code request is no game", exchange, said, "keep going, write a script in zorlan", {}, "", false},
      {"questions about the agent", exchange, said, "so what model do you run on? keep going", {}, "", false},
      {"can you play, no listed bot", {}, "", "can you play chess?", {}, "", false},
      {"can you play, naming a listed bot", {}, "", "can you play with Rockhop?", {}, "", true},
      {"request to play with no game so far", {}, "", "let's play a game", {}, "", true},
      {"shared word of 4 bytes", exchange, said, "GEMS!", {}, "", true},
      {"shared word of 3 bytes", joined(exchange, {{"Rockhop: got it"}}), said + "got it\x1e", "got it", {}, "",
       false},
      {"quote of the agent", exchange, said, "ok", {"Nevo: I found gems", true}, "", true},
      {"quote of the agent under its account's name", exchange, said, "ok", {"nevo_bot: I found gems", true}, "",
       true},
      {"quote of someone else under the agent's name", exchange, said, "ok", {"Nevo: I found gems", false}, "",
       false},
      {"exchange within the last 37 records", joined(exchange, fillers(35)), said, "keep going", {}, "", true},
      {"exchange older than the last 37 records", joined(exchange, fillers(36)), said, "keep going", {}, "",
       false},
      {"game bot before the command", {{"Rockhop: You found 5 gems"}, {"Nevo: !work", true}}, said, "keep going",
       {}, "", false},
      {"the agent's command under its account's name", {{"nevo_bot: !work", true}, {"Rockhop: You found 5 gems"}},
       said, "keep going", {}, "", true},
      {"a command under the agent's name that is someone else's",
       {{"Nevo: !work", false}, {"Rockhop: You found 5 gems"}}, said, "keep going", {}, "", false},
      {"prior line carries the request", {}, "", "ok?", {}, "let's play", true},
      {"prior line that is a command", {}, "", "ok?", {}, "!play", false},
      {"prior line with a link", {}, "", "ok?", {}, "let's play https://games.example/x", false},
  };
  for (const Row& row : rows) {
    // Failures name the row's label, since every row runs inside one test.
    SCOPED_TRACE(row.label);
    // catalog stays at its empty default, as before any game knowledge is loaded.
    EXPECT_EQ(triage_message({.persona = "Nevo"}, users, row.history, row.listed_lines, row.turn_text, row.reply_quote,
                             row.prior_line),
              row.expected);
  }
}

TEST(TriageMessage, ImageInThePriorLineKeepsItOut) {
  EXPECT_TRUE(triage_message({.persona = "Nevo"}, users, {}, "", "ok?", {}, "let's play"));
  // The same turn stops being a game once the prior line carries an upload path, because
  // plain_sentence then refuses to merge it.
  EXPECT_FALSE(triage_message({.persona = "Nevo"}, users, {}, "", "ok?", {}, "let's play /uploads/board.png"));
}

// Swaps the global shared_raror_url for the scope and puts the old value back in the destructor,
// so other tests see it unchanged.
struct SharedUrl {
  explicit SharedUrl(std::string url) : old(shared_raror_url) { shared_raror_url = std::move(url); }
  ~SharedUrl() { shared_raror_url = old; }
  std::string old;
};

TEST(UploadBaseUrl, SettingThenEnvironmentThenPublicSite) {
  {
    // The inner block keeps the setting empty; each later ScopedEnv overrides the one before, so
    // unset and empty fall to the public site and a set variable wins.
    SharedUrl none("");
    vesk_testing::ScopedEnv unset("NEVO_RAROR_URL", nullptr);
    EXPECT_EQ(upload_base_url(), public_base_url);
    vesk_testing::ScopedEnv empty("NEVO_RAROR_URL", "");
    EXPECT_EQ(upload_base_url(), public_base_url);
    vesk_testing::ScopedEnv set("NEVO_RAROR_URL", "http://env.example:3000");
    EXPECT_EQ(upload_base_url(), "http://env.example:3000");
  }
  // Outside the block the environment variable is still set, yet the non-empty setting wins.
  SharedUrl setting("http://setting.example");
  vesk_testing::ScopedEnv set("NEVO_RAROR_URL", "http://env.example:3000");
  EXPECT_EQ(upload_base_url(), "http://setting.example");
}

}  // namespace
}  // namespace skarvel
