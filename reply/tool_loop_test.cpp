/*
 * Tests read_answer by swapping the turn's tool executor for scripted_tool, which records each
 * call as "name|argument" in executed and answers with scripted_result. The ToolLoop fixture
 * resets both globals and sets the executor before each test. read() sets the round and the
 * answer, runs one read_answer and appends what it prints to log, so later checks can search the
 * log of every round. The cases cover the guards that refuse or drop calls, the per-tool budgets,
 * the round closers, the remember tool, the proving of quarantined facts and the image call that
 * settles the reply on its own.
 */
#include "reply/tool_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/base/clip_text.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "platform/files.h"
#include "reply/turn_review.h"
#include "reply/turn_test_support.h"
#include "tools/tool_response.h"

namespace reply {
namespace {

// What the scripted executor answers, and the calls it got.
std::string scripted_result;
// Holds one entry per call the executor actually ran, in call order; calls the loop refuses or
// drops never reach it.
std::vector<std::string> executed;

// The last two arguments are ignored. The result is appended to out rather than assigned, so
// whatever the loop already put in out stays in front of it.
void scripted_tool(std::string_view name, std::string_view argument, std::string_view, std::string_view,
                   std::string& out) {
  executed.push_back(std::string(name) + "|" + std::string(argument));
  out += scripted_result;
}

// Shares one TurnState and ReplyOutcome per test; cases that need a different message build their
// own TurnState and copy over tmap_dir and run_tool.
class ToolLoop : public turn_test::TurnFixture {
 protected:
  // The globals outlive each test, so they are reset here; without the clear, executed would still
  // hold calls from an earlier test.
  void SetUp() override {
    TurnFixture::SetUp();
    scripted_result = "UTC: 2030-01-01 12:00:00 UTC (Tuesday)";
    executed.clear();
    turn.tmap_dir = home.path + "/tmap";
    turn.run_tool = &scripted_tool;
  }
  // read_answer takes the round and the answer from turn, so both are set before each call; log
  // grows across calls and is never cleared within a test.
  RoundEnd read(int round, const std::string& answer) {
    turn.round = round;
    turn.answer = answer;
    ::testing::internal::CaptureStdout();
    const RoundEnd end = read_answer(turn, outcome);
    log += ::testing::internal::GetCapturedStdout();
    return end;
  }

  // Built for the message "what time is it?", which the self_info rows below treat as not being
  // about the bot.
  TurnState turn = turn_for("what time is it?");
  ReplyOutcome outcome;
};

TEST_F(ToolLoop, TheSameCallThreeRoundsInARowRunsTwiceThenGetsTheRepeatNote) {
  // Rounds 0 and 1 run get_time and round 2 is refused, yet every round still reports next_round.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(read(round, "<function=get_time></function>"), RoundEnd::next_round);
  EXPECT_EQ(executed, (std::vector<std::string>{"get_time|", "get_time|"}));
  // "(1/1)" is the call's place among the calls in that answer, the empty arg follows the bracket
  // directly, and the byte count is the size of scripted_result.
  const std::string ran = " tool:get_time (1/1) arg=] -> " + std::to_string(scripted_result.size()) + " bytes\n";
  EXPECT_NE(log.find("Nevo [step=0" + ran), std::string::npos) << log;
  EXPECT_NE(log.find("Nevo [step=1" + ran), std::string::npos) << log;
  EXPECT_EQ(log.find("[step=2"), std::string::npos) << "a refused repeat logs nothing" << log;
  EXPECT_TRUE(turn.user_text.ends_with("\n\n[HARNESS GUARD]: Action (get_time ) already ran with no new info. Pivot to "
                                       "a DIFFERENT action or answer in plain English."))
      << turn.user_text;
  // tool_actions counts the refused third call too (3), while call_summary names only the two
  // calls that ran.
  EXPECT_EQ(turn.tool_actions, 3);
  EXPECT_EQ(turn.call_summary, "get_time(); get_time(); ");
  EXPECT_EQ(turn.first_tool_tag, "tool:get_time");
}

// Four calls in one answer: the second search is dropped with no guard note and no log line, and
// the others keep their positions 1, 3 and 4.
TEST_F(ToolLoop, ARepeatAmongFourCallsIsLeftOutSilently) {
  // The failed search is recorded as called, so the same search again in the
  // same answer is a repeat.
  scripted_result = "No web search results returned.";
  const std::string answer =
      "<function=web_search><parameter=query>eclipse dates</parameter></function>"
      "<function=web_search><parameter=query>eclipse dates</parameter></function>"
      "<function=get_time></function><function=list_tools></function>";
  EXPECT_EQ(read(0, answer), RoundEnd::next_round);
  EXPECT_EQ(executed, (std::vector<std::string>{"web_search|eclipse dates", "get_time|", "list_tools|"}));
  EXPECT_NE(log.find("Nevo [step=0 tool:web_search (1/4) arg=eclipse dates] -> "), std::string::npos) << log;
  EXPECT_EQ(log.find("(2/4)"), std::string::npos) << log;
  EXPECT_NE(log.find("Nevo [step=0 tool:get_time (3/4) arg=] -> "), std::string::npos) << log;
  EXPECT_NE(log.find("Nevo [step=0 tool:list_tools (4/4) arg=] -> "), std::string::npos) << log;
  EXPECT_EQ(turn.user_text.find("[HARNESS GUARD]"), std::string::npos);
  // The search's "No web search results returned." is not passed on; its tool response carries
  // kFailedFetchResult instead.
  EXPECT_NE(turn.user_text.find("<tool_response name=\"web_search\">\n" + std::string(kFailedFetchResult) + "\n"),
            std::string::npos)
      << turn.user_text;
  // When calls ran, the user text closes with this note rather than a guard.
  EXPECT_TRUE(turn.user_text.ends_with("Call another tool only if something essential is still missing."));
  // list_tools answered exactly what get_time did before it: no new info.
  EXPECT_EQ(turn.called_keys, (std::vector<std::string>{"web_search|eclipse dates", "list_tools|"}));
  // get_time appears in call_summary but not in called_keys, while the failed search is in
  // called_keys but not in call_summary.
  EXPECT_EQ(turn.call_summary, "get_time(); list_tools(); ") << "a failed search is no call of the turn";
}

// Each row gives what the stubbed judge model answers and how many judge chats are expected; a
// message that names the tool, in any case, runs it with no judge chat at all.
TEST_F(ToolLoop, SelfInfoRunsOnlyForAMessageAboutTheBot) {
  struct Row {
    const char* label;
    const char* routing_text;
    const char* judge;
    bool runs;
    std::size_t judge_calls;
  };
  const Row rows[] = {
      {"the judge says it is not", "what time is it?", "No.", false, 1},
      {"the judge says it is", "what gpu do you run on?", "yes", true, 1},
      {"the message names the tool", "show me your SELF_INFO", "no", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The stub answers every chat with row.judge, and forget_requests empties its record, so
    // chats().size() counts only this row's judge calls.
    ASSERT_TRUE(model.answer_chats(row.judge));
    ASSERT_TRUE(model.forget_requests());
    executed.clear();
    TurnState asked = turn_for(row.routing_text);
    asked.routing_text = row.routing_text;
    asked.tmap_dir = turn.tmap_dir;
    asked.run_tool = &scripted_tool;
    asked.answer = "<function=self_info></function>";
    ::testing::internal::CaptureStdout();
    // A refused self_info still ends the round with next_round and counts as one tool action.
    EXPECT_EQ(read_answer(asked, outcome), RoundEnd::next_round);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.chats().size(), row.judge_calls);
    EXPECT_EQ(asked.tool_actions, 1);
    if (row.runs) {
      EXPECT_EQ(executed, std::vector<std::string>{"self_info|"});
      EXPECT_EQ(out.find("refused"), std::string::npos) << out;
      continue;
    }
    EXPECT_TRUE(executed.empty());
    // The refusal prints exactly this one line and nothing more.
    EXPECT_EQ(out, "Nevo [step=0 self_info refused: message is not about the bot]\n");
    EXPECT_TRUE(asked.user_text.ends_with(
        "\n\n[HARNESS GUARD]: self_info reports your live model and hardware. This question is not asking for that. "
        "Answer the question directly, without inventing setup details and without telling the user to ask something "
        "else."))
        << asked.user_text;
  }
}

// The second query has the same words as the first, reordered and with different capitals, and it
// is refused as a near duplicate. The third query has different words and runs.
TEST_F(ToolLoop, ANearlyRepeatedSearchIsRefusedAndAnotherOneRuns) {
  // Adds 200 filler characters so the search result is not empty.
  scripted_result = "Solar eclipses: " + std::string(200, 'r');
  const auto search = [](const std::string& query) {
    return "<function=web_search><parameter=query>" + query + "</parameter></function>";
  };
  EXPECT_EQ(read(0, search("solar eclipse dates 2030")), RoundEnd::next_round);
  EXPECT_EQ(read(1, search("2030 Solar Eclipse dates")), RoundEnd::next_round);
  EXPECT_EQ(executed, std::vector<std::string>{"web_search|solar eclipse dates 2030"});
  EXPECT_NE(log.find("Nevo [step=1 near-duplicate search skipped: 2030 Solar Eclipse dates]\n"), std::string::npos)
      << log;
  EXPECT_TRUE(turn.user_text.ends_with("\n\n[HARNESS GUARD]: You already searched for nearly the same thing. Use "
                                       "what you found, try a clearly different source, or answer now."))
      << turn.user_text;
  // The refused search still counts as a tool action, but searches_made lists only the two queries
  // that ran.
  EXPECT_EQ(turn.tool_actions, 2);

  EXPECT_EQ(read(2, search("lunar eclipse visibility in europe")), RoundEnd::next_round);
  EXPECT_EQ(executed, (std::vector<std::string>{"web_search|solar eclipse dates 2030",
                                                "web_search|lunar eclipse visibility in europe"}));
  EXPECT_EQ(turn.searches_made,
            (std::vector<std::string>{"solar eclipse dates 2030", "lunar eclipse visibility in europe"}));
}

// The result grows to just over 1 << 20 = 1048576 bytes, far above every budget. The budgets are
// 1400 for web_search, 3177 for delegate_subagent, and the 2200 default for get_time and for a
// tool the executor does not know.
TEST_F(ToolLoop, AHugeResultIsClippedToItsToolsBudget) {
  std::string huge;
  for (int line = 0; huge.size() < (std::size_t{1} << 20); ++line) huge += "result line " + std::to_string(line) + "\n";
  scripted_result = huge;
  const struct {
    const char* name;
    std::size_t budget;
  } rows[] = {{"web_search", 1400}, {"delegate_subagent", 3177}, {"get_time", 2200}, {"no_such_tool", 2200}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows reuse one turn in round 0, so the user text is cleared to leave only this row's
    // block at its start.
    turn.user_text.clear();
    ASSERT_EQ(read(0, std::string("<function=") + row.name + "><parameter=q>x</parameter></function>"),
              RoundEnd::next_round);
    std::string body;
    // The expected block is built with the same clip_text and tool_response_block, so the check
    // compares whole texts rather than only lengths.
    base::clip_text(huge, row.budget, body);
    EXPECT_LE(body.size(), row.budget);
    std::string block;
    tools::tool_response_block(row.name, body, block);
    EXPECT_TRUE(turn.user_text.starts_with(block)) << turn.user_text.substr(0, 300);
    // The 600 spare bytes leave room for the block's tags and the closing note after it.
    EXPECT_LT(turn.user_text.size(), row.budget + 600);
  }
}

// act as the first call is refused and stops the rest of the answer; act after another call is
// ignored while that call still runs.
TEST_F(ToolLoop, ActIsRefusedAndOnlyAsTheFirstCall) {
  EXPECT_EQ(read(0, "<function=act><parameter=goal>play</parameter></function><function=get_time></function>"),
            RoundEnd::next_round);
  EXPECT_TRUE(executed.empty()) << "the calls after act do not run";
  EXPECT_NE(log.find("Nevo [step=0 act refused: not a game session]\n"), std::string::npos) << log;
  EXPECT_TRUE(turn.user_text.ends_with("\n\n[HARNESS]: act is only for a game session. Use zrc_run to "
                                       "compile/benchmark Zorlan code, or answer directly in plain sentences."));
  EXPECT_EQ(turn.tool_actions, 1);

  EXPECT_EQ(read(1, "<function=get_time></function><function=act><parameter=goal>play</parameter></function>"),
            RoundEnd::next_round);
  EXPECT_EQ(executed, (std::vector<std::string>{"get_time|"})) << "a later act is ignored";
}

// Round 10 runs its call and closes with the budget note. In round 11 the call is not run, and the
// text after it becomes the draft.
TEST_F(ToolLoop, RoundsEndWithTheirClosersAndTheLastRoundRunsNothing) {
  EXPECT_EQ(read(10, "<function=get_time></function>"), RoundEnd::next_round);
  EXPECT_TRUE(turn.user_text.ends_with("\n\nTool budget used. Summarize the answer in 2-3 short plain sentences in your "
                                       "own words (NEVER copy-paste raw search snippets or JSON)."));
  EXPECT_EQ(read(11, "<function=list_tools></function> It is noon."), RoundEnd::draft_written);
  EXPECT_EQ(turn.draft, "It is noon.");
  // The single entry comes from round 10.
  EXPECT_EQ(executed.size(), 1u);
}

// remember is answered inside the loop, not by the executor; for this lesson the answer is a
// rejection, and the call with its argument is still added to call_summary.
TEST_F(ToolLoop, RememberAnswersWhetherTheLessonWasStored) {
  EXPECT_EQ(read(0, "<function=remember><parameter=fact>too shy</parameter></function>"), RoundEnd::next_round);
  EXPECT_TRUE(executed.empty()) << "remember is no executor tool";
  EXPECT_NE(turn.user_text.find("<tool_response name=\"remember\">\nRejected & quarantined by semantic safety guard.\n"),
            std::string::npos)
      << turn.user_text;
  EXPECT_EQ(turn.call_summary, "remember(too shy); ");
}

// Each row saves one quarantined fact with the text "!daily claim" and runs one call. The fact is
// proven only when a known tool returned a non-empty result that counts as working. The prover is
// "tool:" plus the lowercased name, or "web:web_search" for a search, and the policy file marks
// both prefixes as trusted.
TEST_F(ToolLoop, OnlyAKnownToolThatWorkedProvesQuarantinedFactsUnderItsOwnName) {
  const std::string dir = orlem::memory_dir("Nevo");
  ASSERT_TRUE(platform::write_file(dir + "/policy.tsv", "tool:\ttrusted\nweb:\ttrusted\n"));
  const std::string found = "the page says !daily claim pays best " + std::string(120, '.');
  struct Row {
    const char* label;
    std::string answer, result;
    std::string prover;  // empty: nothing is proven
  };
  const Row rows[] = {
      {"a known tool named in capitals", "<function=GET_TIME></function>", "try !daily claim now", "tool:get_time"},
      {"a search that found something", "<function=web_search><parameter=query>best claim</parameter></function>",
       found, "web:web_search"},
      {"a fetch that failed", "<function=web_fetch><parameter=url>https://x.test</parameter></function>",
       "!daily claim", ""},
      {"a tool the executor does not know", "<function=no_such_tool></function>", "try !daily claim now", ""},
      {"an empty result", "<function=get_time></function>", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The fact is saved again in each row so that a proof from one row cannot carry into the next.
    ASSERT_TRUE(orlem::facts_save(dir, {{1, 0, "lesson.a", "self:nevo", "untrusted", "quarantine", "!daily claim"}}));
    scripted_result = row.result;
    TurnState fresh = turn_for("what time is it?");
    fresh.tmap_dir = turn.tmap_dir;
    fresh.run_tool = &scripted_tool;
    fresh.answer = row.answer;
    ::testing::internal::CaptureStdout();
    ReplyOutcome fresh_outcome;
    EXPECT_EQ(read_answer(fresh, fresh_outcome), RoundEnd::next_round);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::vector<orlem::Fact> facts = orlem::facts_load(dir);
    // Proving changes the fact in place: the store still holds exactly one fact.
    ASSERT_EQ(facts.size(), 1u);
    if (row.prover.empty()) {
      EXPECT_EQ(out.find("quarantined facts proven"), std::string::npos) << out;
      EXPECT_EQ(facts[0].status, "quarantine");
    } else {
      EXPECT_NE(out.find("Nevo memory: 1 quarantined facts proven by " + row.prover + "\n"), std::string::npos)
          << out;
      EXPECT_EQ(facts[0].trust, "verified:" + row.prover);
    }
  }
}

// A vesk_gen call alone in its answer settles the reply when its result shows an upload, an error
// or a refusal, and it sets the grade to match. A result like "queued as job 7" leaves the loop
// going.
TEST_F(ToolLoop, ALoneImageCallSettlesTheReplyWhenItMadeRefusedOrFailedAnImage) {
  struct Row {
    std::string result, reply, grade;  // reply empty: the loop goes on
  };
  const Row rows[] = {
      {"GENERATED_IMAGE_UPLOADED: https://chat.example/uploads/fox.png\nprompt: fox",
       "Here you go!\nhttps://chat.example/uploads/fox.png", "done"},
      {"  vesk_gen error: the studio did not answer", std::string(kImageFailedReply), "none"},
      {"vesk_gen refused: nsfw", std::string(kImageRefusedReply), "done"},
      {"queued as job 7", "", ""},
  };
  const std::string call = "<function=vesk_gen><parameter=prompt>a red fox</parameter></function>";
  // outcome is shared by all rows, so its reply_text is cleared before each read.
  const auto read_in = [this](TurnState& image_turn, const std::string& answer) {
    image_turn.run_tool = &scripted_tool;
    image_turn.answer = answer;
    outcome.reply_text.clear();
    ::testing::internal::CaptureStdout();
    const RoundEnd end = read_answer(image_turn, outcome);
    log += ::testing::internal::GetCapturedStdout();
    return end;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    scripted_result = row.result;
    TurnState image_turn = turn_for("draw a red fox");
    const RoundEnd end = read_in(image_turn, call);
    EXPECT_EQ(outcome.reply_text, row.reply);
    EXPECT_EQ(end, row.reply.empty() ? RoundEnd::next_round : RoundEnd::reply_decided);
    EXPECT_EQ(image_turn.reply_ready, !row.reply.empty());
    EXPECT_EQ(image_turn.grade, row.grade);
  }
  // One of two calls settles nothing, even when it made the image.
  scripted_result = rows[0].result;
  TurnState two_calls = turn_for("draw a red fox");
  EXPECT_EQ(read_in(two_calls, call + "<function=get_time></function>"), RoundEnd::next_round);
  EXPECT_EQ(outcome.reply_text, "");
  EXPECT_FALSE(two_calls.reply_ready);
}

}  // namespace
}  // namespace reply
