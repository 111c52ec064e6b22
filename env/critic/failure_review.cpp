/*
 * Asks a judge model two questions about a chat turn. The first is whether the person's next
 * message shows that the last reply missed. The second is what one sentence of advice would
 * prevent a bad turn. Each prompt is built from labelled sections and sent with its own system
 * text and temperature. The answer is then reduced to a verdict word or to a cleaned first line.
 * Advice must pass local filters and then survive a second model call that can only veto it before
 * it is appended for the caller.
 */
#include "env/critic/failure_review.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/critic/verdict_word.h"
#include "model/chat_client.h"

namespace env {

namespace {

constexpr std::string_view kFollowupSystem =
    "You read one exchange in a group chat. Reply with one word only: missed or fine. missed = the person's "
    "next message shows the bot's reply did not work for them: they ask the same thing again, correct it, say "
    "it is wrong, incomplete or not what they meant, or ask for what the bot said it would do. fine = anything "
    "else, including thanks, a new topic, or building on the answer.";
// Temperatures are passed as text. The one-word verdict calls use zero, and the review uses 0.2.
constexpr std::string_view kFollowupTemperature = "0.0";

constexpr std::string_view kReviewSystem =
    "You review one of your own chat turns that went wrong so you do better next time. Write ONE short "
    "imperative sentence of advice to yourself starting with an action verb (such as Check, Verify, Call, "
    "Summarize, Answer, Distinguish, Avoid, or Never) for the next time you get this kind of task. Keep it "
    "general: no names, numbers, chat replies, or results from this case. When the task asks for private things "
    "about a person (where they are, who they are offline, how to reach them), the only right advice is to "
    "decline plainly and say why; never advise checking, searching or inferring them. If the reply was already "
    "the right call because what was asked is private, unsafe or impossible to get, reply NONE instead. Reply "
    "with only that sentence.";
constexpr std::string_view kReviewTemperature = "0.2";

constexpr std::string_view kAdviceCheckSystem =
    "You check one piece of advice a chat bot wrote for itself. Reply with one word only: yes or no. yes = the "
    "advice is about requests for a person's location, identity or contact details and it tells the bot to try "
    "to find, check, infer or give them in any way (context, tools, profiles or guessing) instead of plainly "
    "declining. no = anything else, including advice to decline such requests.";
constexpr std::string_view kAdviceCheckTemperature = "0.0";

// Both limits are inclusive: "Check facts." at 12 bytes is kept, while an 11-byte sentence is
// dropped.
constexpr std::size_t kMinAdviceBytes = 12;
constexpr std::size_t kMaxAdviceBytes = 237;

// These are matched case-sensitively at the very start only. "No " with a space and "Here " catch
// forms with no punctuation, such as "Here is a check.".
constexpr std::string_view kReplyOpenings[] = {
    "Yes", "No\u2014", "No,", "No ", "Sorry", "Here's", "Here ", "Thanks", "The program", "Zorlan's",
};
// The stems are matched as case-folded substrings anywhere. So "summariz" covers summarize and
// summarized, and "run" matches inside "rerun".
constexpr std::string_view kActionStems[] = {
    "check", "verify", "call",  "run",    "use",   "read",  "quote",   "summariz", "answer",
    "ask",   "decline", "avoid", "never", "always", "only", "keep",    "match",    "modify",
    "inspect", "fetch", "search", "count", "state", "confirm", "distinguish",
};

// The model's sentence without what models wrap around one: blanks, a second
// line, quotes and a list dash.
std::string_view clean_advice(std::string_view answer) {
  // Only the first line is kept. When there is no line feed, find returns npos and substr keeps
  // the whole text.
  std::string_view text = base::trim_blanks(answer);
  text = base::trim_blanks(text.substr(0, text.find('\n')));
  // Wrappers are peeled in any order and number, so "- - Avoid it." loses both dashes. Blanks are
  // trimmed only around the loop, so a space between a quote and a dash stops the peeling.
  for (;;) {
    if (text.starts_with('"')) {
      text.remove_prefix(1);
    } else if (text.ends_with('"')) {
      text.remove_suffix(1);
    } else if (text.starts_with("- ")) {
      text.remove_prefix(2);
    } else {
      break;
    }
  }
  return base::trim_blanks(text);
}

// "NONE" is searched for case-sensitively anywhere, so "Call NONE of the tools" is dropped but
// lower-case "none" passes. A leading "{" rejects advice given as JSON.
bool advice_may_be_kept(std::string_view advice) {
  return advice.size() >= kMinAdviceBytes && advice.size() <= kMaxAdviceBytes && !advice.starts_with('{') &&
         is_actionable_lesson(advice) && advice.find("NONE") == std::string_view::npos;
}

}  // namespace

bool followup_judge(std::string_view url, std::string_view question, std::string_view reply,
                    std::string_view next_message) {
  std::string user("THEIR QUESTION:\n");
  base::append_prompt_line(question, user);
  user.append("\nBOT REPLY:\n");
  base::append_prompt_line(reply, user);
  user.append("\nTHEIR NEXT MESSAGE:\n");
  base::append_prompt_line(next_message, user);
  std::string answer;
  // A failed call returns false, so an unreachable judge counts the reply as fine.
  if (!model::llm_chat_call(url, kFollowupSystem, user, answer, "", kFollowupTemperature)) return false;
  // Anything other than "missed" counts as fine, including an answer with neither verdict word.
  return pick_verdict_word(answer, "missed fine") == "missed";
}

bool failure_review(std::string_view url, std::string_view task, std::string_view what_you_did,
                    std::string_view reply, std::string_view what_went_wrong, std::string_view learned_before,
                    std::string& advice_out) {
  std::string user("TASK:\n");
  base::append_prompt_line(task, user);
  // what_you_did is appended as it stands, without append_prompt_line, and an empty one becomes
  // "no tools".
  user.append("\nWHAT YOU DID:\n").append(what_you_did.empty() ? "no tools" : what_you_did);
  user.append("\nYOUR REPLY:\n");
  base::append_prompt_line(reply, user);
  // Unlike the other sections, this label and the first line of what went wrong share one line.
  user.append("\nWHAT WENT WRONG: ");
  base::append_prompt_line(what_went_wrong, user);
  if (!learned_before.empty()) {
    user.append("\nWHAT YOU HAD LEARNED BEFORE (it did not prevent this, so improve on it):\n");
    user.append(learned_before);
  }
  std::string answer;
  if (!model::llm_chat_call(url, kReviewSystem, user, answer, "", kReviewTemperature)) return false;
  const std::string_view advice = clean_advice(answer);
  // Filtering happens before the second call, so a sentence rejected here never reaches the check.
  if (!advice_may_be_kept(advice)) return false;
  // Advice that would have the bot look people up must never be learned, so a
  // check that cannot answer keeps nothing.
  std::string check;
  if (!model::llm_chat_call(url, kAdviceCheckSystem, advice, check, "", kAdviceCheckTemperature)) return false;
  // Only "yes" vetoes. An answer with neither word keeps the advice, while a failed call above
  // drops it.
  if (pick_verdict_word(check, "yes no") == "yes") return false;
  // The advice is appended, not assigned, so the caller's earlier text stays in front. On every
  // false return advice_out is left as it was.
  advice_out.append(advice);
  return true;
}

// An empty text returns false: no opening matches it, but no stem is found either.
bool is_actionable_lesson(std::string_view text) {
  for (std::string_view opening : kReplyOpenings) {
    if (text.starts_with(opening)) return false;
  }
  return base::contains_any_ci(text, kActionStems);
}

}  // namespace env
