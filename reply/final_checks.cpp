/*
 * Gives a reply its last checks before the turn learns from it. final_gate runs the egress guard
 * on the accepted draft outside game sessions, filters its links into outcome.reply_text and trims
 * a broken long list, then sets turn.reply_ready. The caller checks that flag before
 * voice_cleanup. voice_cleanup drops an echoed transcript line and strips self-address. It can
 * also ask the model up to twice for a first-person rewrite through final_reply_write.
 */
#include "reply/final_checks.h"

#include <algorithm>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/utf8.h"
#include "reply/final_reply_write.h"
#include "reply/review/egress_guard.h"
#include "reply/review/output_cleanup.h"
#include "reply/review/privacy_rewrite.h"
#include "reply/review/voice_fixes.h"

namespace reply {
namespace {

constexpr std::size_t kListMinCommas = 25;
constexpr std::size_t kListMinBytes = 80;
constexpr std::size_t kNumberListMinCommas = 95;
constexpr std::size_t kNumberListMinBytes = 900;
// Only the last 55 bytes are searched for "continue"; a tail under 8 bytes counts as not offering
// to go on.
constexpr std::size_t kContinueTailBytes = 55;
constexpr std::size_t kShortTailBytes = 8;
constexpr std::size_t kMinKeptBytes = 20;
constexpr int kVoiceRetries = 2;
// Passed to shares_word_run: a rewrite sharing a run of this many words with the harness note is
// refused.
constexpr int64_t kNoteRunWords = 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A list that ends on a number is cut only when it is a long one that does
// not already offer to go on.
bool number_list_was_cut(std::string_view text, std::size_t commas) {
  if (commas < kNumberListMinCommas || text.size() <= kNumberListMinBytes) return false;
  const std::string_view tail = platform::utf8_tail(text, kContinueTailBytes);
  return tail.size() < kShortTailBytes || !base::contains_ci(tail, "continue");
}

void rewrite_third_person(TurnState& turn, std::string& reply) {
  // Mentions are recounted from the current reply each time. If retry 1 was accepted with no
  // mentions, the loop returns; if it was accepted with fewer but some mentions, retry 2 runs
  // against it.
  for (int retry = 1; retry <= kVoiceRetries; ++retry) {
    const int64_t mentions = names_self_third_person(reply, turn.bot_name);
    if (mentions < 1) return;
    std::string written;
    // final_reply_write appends to its out string, so each retry needs a fresh one. On a failed
    // model call it stays empty and the rewrite is refused.
    final_reply_write(turn.prefix_slot, turn.model_chat_url, turn.system_text, turn.user_text,
                      kThirdPersonHarnessNote, turn.speaker, written);
    const std::string rewrite(base::trim_blanks(written));
    // A rewrite is taken only when it is non-empty, holds no "HARNESS", does not echo the note and
    // names the bot fewer times than the current reply.
    const bool better = !rewrite.empty() && !base::contains_ci(rewrite, "HARNESS") &&
                        !shares_word_run(rewrite, kThirdPersonHarnessNote, kNoteRunWords) &&
                        names_self_third_person(rewrite, turn.bot_name) < mentions;
    if (better) {
      turn_log(turn, " [voice: named itself, rewrote in first person on retry " + std::to_string(retry) + "]");
      reply = rewrite;
    } else {
      turn_log(turn, " [voice: named itself, retry " + std::to_string(retry) + " kept the draft]");
    }
  }
}

}  // namespace

void cut_long_list(std::string& reply) {
  const std::size_t commas = static_cast<std::size_t>(std::count(reply.begin(), reply.end(), ','));
  if (commas < kListMinCommas || reply.size() <= kListMinBytes) return;
  // Trailing blanks are trimmed so that "..., Di3,  \n" still counts as ending on a comma.
  const std::string_view text = base::trim_blanks(reply);
  const char last = text.back();
  const bool cut = last == ',' || (is_digit(last) && number_list_was_cut(text, commas));
  if (!cut) return;
  std::size_t at = text.size() - 1;
  // For a list ending on a number, walk back to the comma before it, so "..., 119, 120" loses the
  // possibly partial "120".
  if (last != ',') {
    while (at > 0 && text[at] != ',') --at;
  }
  while (at > 0 && (text[at] == ',' || base::is_trim_blank(text[at]))) --at;
  // When 20 bytes or fewer would remain, the reply is left untouched. For example "ab" followed by
  // commas and blanks walks back to index 1 and stays.
  if (at <= kMinKeptBytes) return;
  std::string kept(text.substr(0, at + 1));
  kept += kListCutTail;
  // The kept text is built in full before the swap, because `text` views into reply.
  reply.swap(kept);
}

void drop_echoed_line(std::string& reply, std::string_view speaker) {
  if (speaker.empty()) return;
  const std::string prefix = std::string(speaker) + ": ";
  // The reply must run more than 4 bytes past the prefix. "alice: x\ny" is 10 bytes against 7 + 4,
  // so it stays.
  if (reply.size() <= prefix.size() + 4 || !base::starts_with_ci(reply, prefix)) return;
  const std::size_t feed = reply.find('\n');
  if (feed == std::string::npos) return;
  const std::string rest(base::trim_blanks(std::string_view(reply).substr(feed + 1)));
  // With nothing after the first line, the reply is kept as it was, untrimmed.
  if (!rest.empty()) reply = rest;
}

bool final_gate(TurnState& turn, ReplyOutcome& outcome) {
  // The egress guard is skipped in game sessions. A draft it rejects is replaced whole by the
  // fixed fallback line.
  if (!turn.in_game_session) {
    std::string fault;
    if (egress_guard(turn.routing_text, turn.tool_log, turn.draft, fault, turn.context_lines, turn.transcript)) {
      turn.draft = kEgressFallbackReply;
    }
  }
  // The system and user text the model was shown are the reference that filter_reply_links checks
  // the draft's links against.
  const std::string reference = turn.system_text + turn.user_text;
  filter_reply_links(turn.draft, reference, outcome.reply_text);
  // A blank result returns false with reply_ready left unset, so the caller gives no reply.
  if (base::trim_blanks(outcome.reply_text).empty()) return false;
  cut_long_list(outcome.reply_text);
  turn.reply_ready = true;
  return true;
}

void voice_cleanup(TurnState& turn, ReplyOutcome& outcome) {
  std::string& reply = outcome.reply_text;
  drop_echoed_line(reply, turn.speaker);
  // The name comparison ignores case, so a speaker "NEVO" keeps "Nevo, ..." in the reply.
  if (!base::equals_ci(turn.speaker, turn.bot_name)) strip_self_voc(reply, turn.bot_name);
  // Rewriting calls the model, so it runs only outside game sessions and with a ready prefix slot.
  if (!turn.in_game_session && turn.prefix_slot.ready) rewrite_third_person(turn, reply);
}

}  // namespace reply
