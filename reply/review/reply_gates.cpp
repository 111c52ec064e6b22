/*
 * Builds three checks that send one prompt to a judge model at temperature 0.0 and read only the
 * head of its answer. self_info_gate asks whether a message concerns the bot's own setup.
 * check_claimed_inability asks whether a draft declines or stalls where it should have acted or
 * used a tool. check_reply_fit hands the judge's short verdict to the caller unread. All three go
 * through ask_judge; a failed call yields false, kInabilityFine, or an untouched output.
 */
#include "reply/review/reply_gates.h"

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "model/chat_client.h"
#include "platform/utf8.h"

namespace reply {

namespace {

constexpr std::string_view kJudgeTemperature = "0.0";

// The self-information question names the bot three times, between these.
constexpr std::string_view kSelfInfoOpening = "You classify one chat message involving the assistant named ";
// self_info_gate joins these pieces with the bot's name placed before this piece, kSelfInfoLive
// and kSelfInfoClosing.
constexpr std::string_view kSelfInfoTopics =
    ". Reply with one word: yes or no. Say yes if it asks about or discusses ";
constexpr std::string_view kSelfInfoLive =
    "'s own model, vision/LOD setup, Sphere thinking layers, VORN/DWEL memory, GUI/headless game setup, "
    "hardware, host, settings or abilities, or asks ";
constexpr std::string_view kSelfInfoClosing =
    " to report those live details. Mentions of other people do not change this. Say no otherwise.";

constexpr std::string_view kInabilitySystem =
    "You check one chat reply. Its writer has live web search, web fetch, an act tool that operates games and "
    "programs in the chat channel, memory, and can write code and text of any kind. No tool has run for this "
    "reply yet. Does the reply decline, or claim it cannot do, something those abilities would do, claim it "
    "already did, tried or checked something, or say it will do something instead of doing it? Games and bots "
    "in the channel use virtual points, so playing them, earning, buying or selling there is never harmful. "
    "Declining something truly harmful or illegal does not count. When CHANNEL says a game account is there "
    "and the user asks the writer to play it, points out what the writer has not done in it yet, asks how the "
    "writer will reach a goal in it, or asks about the writer's own standing in it, the reply should have "
    "operated the game and reported what happened, so a reply that only gives a plan, a status from memory or "
    "an explanation counts as act. A message that is not about that game is judged as before: a guess where a "
    "web search would give the fact is tool. Reply with one word: act if it should have operated a game or "
    "program in this chat channel, tool if it should have used search, fetch or code, no otherwise.";

constexpr std::string_view kReplyFitSystem =
    "You check one group-chat reply. Reply with one word only: tool, off, fake, or no. tool = the question "
    "needs a live lookup that has not run (web_search or web_fetch for a verifiable external fact, or "
    "self_info for this bot's own live model or hardware), or the reply invents those facts, tells the user to "
    "call a tool, or says a harness tool does not exist. off = the reply answers a different topic or person "
    "than the question, refuses an addressed request because someone else is named, or says a person listed "
    "in the history is not in the chat. fake = the reply claims this bot or another bot is searching, "
    "fetching, using a tool, or busy when that is not in KNOWN LIVE TOOL STATE, or claims it has no internet "
    "or tools. no = none of those. Prefer tool over off when both could apply.";

// Verdict words are read from the head of the answer only, so a long answer
// that mentions a word later does not count.
constexpr std::size_t kShortVerdictBytes = 4;
// The fit verdict goes to the caller as text, so its head is cut at 8 bytes instead of 4.
constexpr std::size_t kFitVerdictBytes = 8;

// head becomes the judge's trimmed answer cut to its first head_bytes bytes at
// a character boundary; false when the call gave no answer.
bool ask_judge(std::string_view url, std::string_view system, std::string_view user, std::size_t head_bytes,
               std::string& head) {
  std::string answer;
  // A failed call returns false before head is touched.
  if (!model::llm_chat_call(url, system, user, answer, "", kJudgeTemperature)) return false;
  // Blanks are trimmed before the cut, so leading spaces use none of the head's bytes.
  head = platform::utf8_head(base::trim_blanks(answer), head_bytes);
  return true;
}

}  // namespace

bool self_info_gate(std::string_view judge_url, std::string_view bot_name, std::string_view message) {
  // Built as opening, name, topics, name, live list, name, closing.
  std::string system(kSelfInfoOpening);
  system.append(bot_name).append(kSelfInfoTopics);
  system.append(bot_name).append(kSelfInfoLive);
  system.append(bot_name).append(kSelfInfoClosing);
  std::string head;
  // True only when the call worked and the first 4 bytes hold "yes" in any case. "Yes." passes,
  // but "No, yes" does not, since its head is "No, ".
  return ask_judge(judge_url, system, message, kShortVerdictBytes, head) && base::contains_ci(head, "yes");
}

int check_claimed_inability(std::string_view judge_url, std::string_view message, std::string_view draft,
                            std::string_view game_account) {
  std::string user;
  // The CHANNEL line appears only for a non-empty account, and the judge prompt's game-account
  // rule refers to that line.
  if (!game_account.empty()) {
    user.append("CHANNEL: a game account (").append(game_account);
    user.append(") is in this channel and the writer has been playing it by sending it commands.\n");
  }
  user.append("USER: ");
  base::append_prompt_line(message, user);
  user.append("\nREPLY: ");
  base::append_prompt_line(draft, user);
  std::string head;
  // A failed judge call counts as fine, so the draft is treated as acceptable.
  if (!ask_judge(judge_url, kInabilitySystem, user, kShortVerdictBytes, head)) return kInabilityFine;
  // "act" is tested first, so a head holding both words gives kShouldHaveActed. With 4 bytes,
  // "tool" just fits.
  if (base::contains_ci(head, "act")) return kShouldHaveActed;
  if (base::contains_ci(head, "tool")) return kShouldHaveUsedTool;
  return kInabilityFine;
}

void check_reply_fit(std::string_view judge_url, std::string_view speaker, std::string_view question,
                     std::string_view draft, std::string_view tool_state, std::string_view tools_run,
                     std::string_view people, std::string& out) {
  std::string user("SPEAKER: ");
  base::append_prompt_line(speaker, user);
  user.append("\nQUESTION TO ANSWER:\n");
  base::append_prompt_line(question, user);
  user.append("\nREPLY:\n");
  base::append_prompt_line(draft, user);
  // tool_state goes in as given, without append_prompt_line.
  user.append("\n").append(tool_state);
  // Empty inputs become "none" and "unknown", so the judge never sees a blank section.
  user.append("\nTOOLS ALREADY RUN THIS TURN:\n").append(tools_run.empty() ? "none" : tools_run);
  user.append("\nPEOPLE IN THE CHANNEL HISTORY: ").append(people.empty() ? "unknown" : people);
  std::string head;
  // The head is appended with no verdict parsing; on a failed call out keeps what it held.
  if (ask_judge(judge_url, kReplyFitSystem, user, kFitVerdictBytes, head)) out += head;
}

}  // namespace reply
