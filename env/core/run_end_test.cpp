/*
 * Tests of the end sequence. The transcript cuts are tested on their own first. A fixture with a
 * temporary game folder and a recording model call then checks lesson rows, last.tsv, the
 * flattening of run texts and the review threshold. Last comes a whole run against the fake model
 * server, whose record the next run's prompt reads back.
 */
#include "env/core/run_end.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "env/claims/claims_review.h"
#include "env/core/env_model_turn.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "env/core/table_fields.h"
#include "env/tmap/chat_learning.h"
#include "env/tmap/run_progress.h"
#include "model/chat_client.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/session/module_globals.h"
#include "testing/fake_model.h"

namespace env {
namespace {

// Builds a log entry whose outcome defaults to "ok"; an unsent step always gets an empty outcome.
EnvStep entry(const std::string& command, bool was_sent, const std::string& reply, const std::string& outcome = "ok") {
  EnvStep step;
  step.command = command;
  step.was_sent = was_sent;
  step.reply = reply;
  step.outcome = was_sent ? outcome : "";
  return step;
}

// Splits at every TAB and keeps empty fields, so a line with four TABs gives five fields.
std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

TEST(RunTranscript, NewestRepliesKeepTheMostAndRefusalsShowOnlyWithoutSends) {
  // A two-byte character starts at byte 97 (counted from 1) of every reply.
  const std::string reply = std::string(96, 'r') + "\xC3\xA9" + std::string(1200, 's');
  ActionLog log;
  // Ten sent commands with one refusal after the third; passing sent = 10 drops the refusal from
  // the transcript.
  for (int i = 1; i <= 10; ++i) {
    log.push_back(entry("!c" + std::to_string(i), true, reply));
    if (i == 3) log.push_back(entry("!no", false, "(not sent: x)"));
  }
  RunTranscript transcript;
  run_transcript(log, 10, transcript);
  RunTranscript expected;
  for (int k = 1; k <= 10; ++k) {
    // Only the 97-byte cut would split the two-byte character, so it keeps 96 bytes; the 477 and
    // 977 cuts fall inside the run of 's'.
    const std::size_t cut = k <= 3 ? 96 : (k <= 8 ? 477 : 977);
    expected.push_back({"!c" + std::to_string(k), reply.substr(0, cut)});
  }
  EXPECT_EQ(transcript, expected);

  // With no sends every entry is listed, even an empty one.
  ActionLog refusals = {entry("!a", false, "(not sent: one)"), entry("", false, "")};
  transcript.clear();
  run_transcript(refusals, 0, transcript);
  EXPECT_EQ(transcript, (RunTranscript{{"!a", "(not sent: one)"}, {"", ""}}));
}

// The end sequence on a hand-made run in a game folder of its own.
class RunEnd : public ::testing::Test {
 protected:
  // Each test gets its own temporary games folder with knowledge loaded for "minebot". The model
  // call records its fields and answers with review_answer.
  void SetUp() override {
    ASSERT_FALSE(games.path.empty());
    game_knowledge_files(games.path, "minebot");
    adapter.model_call = [this](const EnvModelCall& call, std::string& answer, std::string&, std::string&) {
      calls.push_back({std::string(call.system_text), std::string(call.user_text), std::string(call.json_schema),
                       std::string(call.temperature), std::string(call.context_text)});
      answer = review_answer;
      return true;
    };
  }
  void TearDown() override {
    // Game knowledge and current numbers are process-wide, so they are reset to keep tests apart.
    game_knowledge() = GameKnowledge{};
    current_numbers().clear();
  }

  EnvRun end(const std::vector<EnvStep>& log, const std::string& ended, const std::string& goal = "earn coins",
             const std::string& facts = "- you sent some commands\n") {
    RunState run;
    run.goal = goal;
    run.goal_plain = "earn coins";
    run.action_log = log;
    EnvRun out;
    out.ended = ended;
    // sent is the count of the log's sent steps, which run_end expects to be filled in beforehand.
    for (const EnvStep& step : log) out.sent += step.was_sent ? 1 : 0;
    out.run_facts = facts;
    // Stdout is captured so the review's log line can be checked.
    testing::internal::CaptureStdout();
    run_end(adapter, run, out);
    output = testing::internal::GetCapturedStdout();
    return out;
  }
  std::string dir() const { return games.path + "/minebot"; }
  std::string lessons() const { return platform::read_file(dir() + "/lessons.tsv").value_or(""); }
  std::string last_record() const { return platform::read_file(dir() + "/last.tsv").value_or(""); }

  struct Call {
    std::string system, user, schema, temperature, context;
  };
  platform::TempDir games{"run-end"};
  EnvAdapter adapter;
  std::vector<Call> calls;
  std::string review_answer = "1 untested";
  std::string output;
};

TEST_F(RunEnd, LessonAndLastRunRecordByHowTheRunEnded) {
  struct Row {
    const char* label;
    std::vector<EnvStep> log;
    const char* ended;
    std::string lesson;    // fields 1 to 4 of the row; "" for none
    std::string commands;  // field 4 of last.tsv
  };
  // In the chain row, "buy" is already inside "buy sword" and "look" equals "Look" when folded, so
  // the lesson chain keeps two commands. last.tsv compares whole commands and keeps three. The
  // screen-capture row leaves no lesson because its end text contains " cap".
  const std::vector<Row> rows = {
      {"dead end names the last command",
       {entry("!work", true, "x"), entry("!no", false, "r"), entry("!fish", true, "y", "none")},
       "dead end",
       "goal: earn coins\t!fish\tstuck\tdead end",
       "!work, !fish"},
      {"a stop that cut the last answer leaves no lesson",
       {entry("!work", true, "x"), entry("!fish", true, "(stopped while waiting for the answer)", "")},
       "stopped by user",
       "",
       "!work, !fish"},
      {"a stop after a whole answer names the last command",
       {entry("!work", true, "x"), entry("!fish", true, "y", "none")},
       "stopped by user",
       "goal: earn coins\t!fish\tstuck\tstopped by user",
       "!work, !fish"},
      {"step cap leaves no lesson", {entry("!work", true, "x")}, "step cap", "", "!work"},
      {"time cap leaves no lesson", {entry("!work", true, "x")}, "time cap", "", "!work"},
      {"no screen to capture is a cap too",
       {entry("!work", true, "x")},
       "adapter (screen capture unavailable)",
       "",
       "!work"},
      {"done after a need", {entry("!work", true, "x"), entry("!buy", true, "y", "need")}, "done", "", "!work, !buy"},
      {"done after an ok keeps the chain, each command once",
       {entry("buy sword", true, "x"), entry("buy", true, "y"), entry("Look", true, "z"), entry("look", true, "z")},
       "done",
       "goal: earn coins\tbuy sword > Look\tdone\tdone",
       "buy sword, buy, Look"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The lessons file is emptied and knowledge reloaded, so each row starts without earlier rows'
    // lessons.
    ASSERT_TRUE(platform::write_file(dir() + "/lessons.tsv", ""));
    game_knowledge_files(games.path, "minebot");
    // Taken before the run, so the record's timestamp can be checked as no older.
    const int64_t before = platform::wall_unix_seconds();
    end(row.log, row.ended);
    const std::string lesson_rows = lessons();
    if (row.lesson.empty()) {
      // No "goal: " anywhere means no lesson row was written.
      EXPECT_EQ(lesson_rows.find("goal: "), std::string::npos) << lesson_rows;
    } else {
      // The lesson must be the file's first row, followed by the fields 1 and 0.
      EXPECT_EQ(lesson_rows.find(row.lesson + "\t1\t0\t"), 0u) << lesson_rows;
    }
    const std::vector<std::string> fields = tab_fields(last_record());
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_GE(std::stoll(fields[0]), before);
    EXPECT_EQ(fields[1], "earn coins");
    EXPECT_EQ(fields[2], row.ended);
    EXPECT_EQ(fields[3], row.commands);
    EXPECT_EQ(fields[4], "- you sent some commands\n");
  }
}

TEST_F(RunEnd, TextsOfTheRunCannotBreakTheRecordLine) {
  // Tabs and line breaks in the goal, end reason and facts must not add lines or fields to
  // last.tsv.
  const std::string goal = "earn\tcoins\nfast (your plan: !work then !fish and then much more besides that)";
  end({entry("!work", true, "x")}, "adapter bad\tthing\nhappened", goal, "\n - line one\n - line two\n\n");
  const std::string record = last_record();
  ASSERT_TRUE(record.ends_with("\n"));
  EXPECT_EQ(record.find('\n'), record.size() - 1) << "one line";
  const std::vector<std::string> fields = tab_fields(record.substr(0, record.size() - 1));
  ASSERT_EQ(fields.size(), 5u) << record;
  EXPECT_EQ(fields[1], "earn coins") << "the goal without its notes";
  // As the expectation shows, join_slash turns the TAB into a blank and the line break into " / ".
  EXPECT_EQ(fields[2], "adapter bad thing / happened");
  // The facts are trimmed before flattening, so the outer line breaks vanish and only the inner
  // one becomes " / ", leaving two blanks before "- line two".
  EXPECT_EQ(fields[4], "- line one /  - line two");
  // The lesson keeps the goal's notes within 60 bytes, flattened like the evidence.
  EXPECT_EQ(lessons().find("goal: earn coins / fast (your plan: !work then !fish and then much m\t!work\tstuck\t"
                           "adapter bad thing / happened\t1\t0\t"),
            0u)
      << lessons();
}

TEST_F(RunEnd, ARunWithoutSendsLeavesTheRecordsAsTheyWere) {
  // A prior record shows that last.tsv is left as it was when nothing was sent.
  ASSERT_TRUE(platform::write_file(dir() + "/last.tsv", "older\n"));
  const EnvRun out = end({entry("!no", false, "(not sent: x)")}, "dead end");
  EXPECT_EQ(last_record(), "older\n");
  EXPECT_EQ(lessons().find("goal: "), std::string::npos);
  // Zero sends are below the three a review needs.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(out.transcript, (RunTranscript{{"!no", "(not sent: x)"}}));
}

TEST_F(RunEnd, TheClaimsReviewFollowsThreeSends) {
  end({entry("!a", true, "x"), entry("!b", true, "y")}, "dead end");
  EXPECT_TRUE(calls.empty()) << "two sends ask for no review";

  // 476 bytes trimmed and then a two-byte character: the log line stops before it.
  review_answer = "\n 1 untested\n" + std::string(465, 'n') + "\xC3\xA9" + std::string(120, 'm') + " \n";
  // A "step cap" run leaves no lesson but is still reviewed, since only the send count and the
  // game folder gate the review.
  const EnvRun out = end({entry("!a", true, "x"), entry("!b", true, "y"), entry("!c", true, "z")}, "step cap",
                         "earn coins (your plan: !a)");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].system, claims_review_instructions);
  EXPECT_EQ(calls[0].temperature, "0.2");
  EXPECT_EQ(calls[0].schema, "");
  EXPECT_EQ(calls[0].context, "");
  std::string transcript;
  append_transcript_text(out.transcript, transcript);
  EXPECT_EQ(transcript, "> !a\nx\n> !b\ny\n> !c\nz\n");
  std::string prompt;
  // The expected prompt is rebuilt from the goal with its notes stripped, as claims_review passes
  // it.
  claims_review_prompt(dir(), "earn coins", out.run_facts, transcript, prompt);
  EXPECT_EQ(calls[0].user, prompt);
  EXPECT_NE(prompt.find("GOAL: earn coins\n"), std::string::npos) << prompt;
  // Seconds are floored, so the log shows a whole number with ".0". The answer's inner line break
  // shows as a blank, and the 477-byte cut stops before the two-byte character.
  EXPECT_TRUE(std::regex_match(output, std::regex("env claims: 0 changed in [0-9]+\\.0 s: 1 untested " +
                                                  std::string(465, 'n') + "\n")))
      << output;
}

// A whole run against the fake model server: the step calls, the review and
// the next run's prompt.
TEST(RunEndToEnd, ThreeSilentCommandsLeaveAStuckLessonAndTheNextRunSeesThem) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  // A scripted chat rule that answers once any request containing "You act inside" with a step
  // that sends the given command. The content is JSON-quoted because the model's answer is itself
  // JSON text.
  const auto step = [](const std::string& command) {
    return R"({"contains":"You act inside","times":1,"content":)" +
           vesk_testing::json_quoted(R"({"state":"","why":"try it","done":false,"next":")" + command +
                                     R"(","gives_away":false,"plan":[],"kind":"","gauge":"","less":false})") +
           "}";
  };
  // Three step answers and one review answer matched by its instructions, with {"done":true} as
  // the default for any other request.
  ASSERT_TRUE(model.script(R"({"chat":[)" + step("!work") + "," + step("!fish") + "," + step("!bal") +
                           R"(,{"contains":"You are a player looking back","content":"nothing stands out"}],)"
                           R"("chat_default":{"content":"{\"done\":true}"}})"));
  platform::TempDir games("run-e2e");
  EnvAdapter adapter;
  adapter.games_root = [&](std::string_view) { return games.path; };
  adapter.game_name = [] { return std::string("minebot"); };
  adapter.account_name = [] { return std::string("MineBot"); };
  // Every send succeeds with an empty reply authored by the bot account, so each send's outcome is
  // "none".
  adapter.send = [](std::string_view, std::string& reply, std::string& authors) {
    reply.clear();
    authors = "MineBot\n";
    return true;
  };
  // Model calls go to the fake server through the real chat client.
  adapter.model_call = [](const EnvModelCall& call, std::string& answer, std::string&, std::string&) {
    return model::env_chat_call(call.model_url, call.system_text, call.user_text, answer, call.json_schema,
                                call.temperature, call.context_text);
  };
  EnvRun run;
  testing::internal::CaptureStdout();
  env_run(adapter, "earn coins", "owner", {}, "Commands: !work !fish !bal", "Nevo", true, model.chat_url(), run);
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(run.ended, "dead end");
  EXPECT_EQ(run.sent, 3);
  for (const char* command : {"!work", "!fish", "!bal"}) {
    // An empty reply logs as 0 bytes with the outcome "none".
    EXPECT_NE(output.find(std::string("env > ") + command + " -> 0 bytes [none]\n"), std::string::npos) << output;
  }
  const std::string dir = games.path + "/minebot";
  const std::string lessons = platform::read_file(dir + "/lessons.tsv").value_or("");
  // The run is not done and its last outcome is not empty, so it leaves a stuck lesson naming its
  // last command, !bal.
  EXPECT_NE(lessons.find("goal: earn coins\t!bal\tstuck\tdead end\t1\t0\t"), std::string::npos) << lessons;
  const std::string record = platform::read_file(dir + "/last.tsv").value_or("");
  // The run facts as last.tsv holds them, with their line break flattened to " / ".
  const std::string facts =
      "- you sent 3 commands so far (by command, with each change one of its sends made to your numbers): !work, "
      "!fish, !bal / - none of your numbers has changed this run";
  ASSERT_TRUE(record.ends_with("\n")) << record;
  const std::vector<std::string> fields = tab_fields(record.substr(0, record.size() - 1));
  ASSERT_EQ(fields.size(), 5u) << record;
  EXPECT_TRUE(std::regex_match(fields[0], std::regex("[0-9]+"))) << record;
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end()),
            (std::vector<std::string>{"earn coins", "dead end", "!work, !fish, !bal", facts}));
  EXPECT_TRUE(std::regex_search(output, std::regex("\nenv claims: 0 changed in [0-9]+\\.0 s: nothing stands out\n")))
      << output;

  const std::vector<vesk_testing::ModelRequest> requests = model.requests_to("/v1/chat/completions");
  // Three step calls and one review; only the step calls carry a JSON schema.
  ASSERT_EQ(requests.size(), 4u);
  const std::optional<vesk_testing::SentChat> review = vesk_testing::sent_chat(requests[3].body);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->system, claims_review_instructions);
  EXPECT_EQ(review->temperature, "0.2");
  EXPECT_EQ(requests[3].body.find("json_schema"), std::string::npos);
  EXPECT_NE(requests[0].body.find("json_schema"), std::string::npos);

  // The next run in the game reads what this one left.
  ASSERT_TRUE(model.forget_requests());
  EnvRun next;
  testing::internal::CaptureStdout();
  env_run(adapter, "earn coins", "owner", {}, "Commands: !work !fish !bal", "Nevo", true, model.chat_url(), next);
  testing::internal::GetCapturedStdout();
  const std::vector<vesk_testing::ModelRequest> later = model.requests_to("/v1/chat/completions");
  ASSERT_FALSE(later.empty());
  // The next run's prompt must show this record: its age in minutes, goal, end reason, commands
  // and facts.
  const std::string section =
      "YOUR LAST RUN IN THIS GAME (the harness's own record, 0 min ago; goal: earn coins; it ended: dead end): the "
      "only commands you sent were !work, !fish, !bal. " + facts;
  std::string body_section;
  // Escaped as JSON because the prompt travels inside the request body.
  platform::json_escape_full(section, body_section);
  EXPECT_NE(later[0].body.find(body_section), std::string::npos) << later[0].body;

  // Process-wide state touched by both runs is reset so later tests start from defaults.
  game_knowledge() = GameKnowledge{};
  current_numbers().clear();
  run_progress() = RunProgress{};
  tmap_run_state() = TmapRunState{};
  skarvel::stop_pending = false;
}

}  // namespace
}  // namespace env
