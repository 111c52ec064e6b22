/*
 * Decides whether a short chat message asks the agent to stop. is_stop_request first runs cheap
 * checks on the trimmed raw text: its length, negations, question openings and mentions of someone
 * else. It then builds a folded form with normalised and strips the agent's names from its ends
 * with without_name_at_ends. That form must equal a whole-message phrase, or, only for messages
 * addressed to or naming the agent, hold a stop word or stop phrase inside.
 */
#include "env/claims/stop_request.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "env/claims/whole_word.h"

namespace env {

namespace {

using Phrases = std::initializer_list<std::string_view>;

// Matched case-insensitively anywhere in the raw text, so a message holding one is rejected even
// when it also holds a stop word.
const Phrases kNegations = {"don't stop", "dont stop", "do not stop", "never stop", "can't stop", "cant stop"};
// Compared byte for byte: "WHY stop" and "Explain stop" are not questions here.
const Phrases kQuestionOpenings = {"why ", "Why ", "how ", "How ", "what ", "What ", "when ", "When ", "explain "};
// Compared with == against the normalised form, so entries must stay lower case, single-blanked
// and free of the marks normalised turns to blanks; "STOP!!!" becomes "stop" and matches even
// unaddressed.
const Phrases kWholeMessagePhrases = {
    "stop",        "halt",         "cancel",        "quit",          "pause",      "enough",       "chill",
    "stop it",     "stop playing", "stop looping",  "stop spamming", "pls stop",   "please stop",  "ok stop",
    "okay stop",   "yo stop",      "bro stop",      "knock it off",  "cut it out", "give it a rest", "take a break"};
// Searched as whole words, so "stopping now" holds no stop word.
const Phrases kStopWords = {"stop", "halt", "cancel", "quit", "pause", "enough"};
// Searched as plain substrings of the normalised form, so they match inside longer text such as
// "ok just take a break now".
const Phrases kStopPhrases = {"knock it off", "cut it out", "take a break"};

// Both limits apply to the trimmed raw message, before normalising; "end" at 3 bytes is rejected
// at once.
constexpr std::size_t kMinBytes = 4;
constexpr std::size_t kMaxBytes = 57;
// A longer message says more than "stop", even when it holds the word.
constexpr std::size_t kMaxInsideBytes = 47;

bool starts_with_any(std::string_view text, Phrases phrases) {
  for (std::string_view phrase : phrases) {
    if (text.starts_with(phrase)) return true;
  }
  return false;
}

bool mentions_someone(std::string_view text) {
  // An '@' blocks only when base::word_closed_at reports that no word ends right after it, as in
  // "@sam stop".
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (!base::word_closed_at(text, at + 1)) return true;
  }
  return false;
}

// The message without the agent's at-mentions, punctuation as blanks, case
// folded, every run of bytes up to 0x20 one blank, no blank at either end.
std::string normalised(std::string_view message, const AgentNames& agent) {
  // At-mentions of the agent are taken out and the text is case folded before the byte loop, so
  // the loop sees folded text only.
  const std::string text = base::case_folded(without_agent_mentions(message, agent));
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i++];
    if (c == '.' || c == '!' || c == '?' || c == ',' || c == '-' || c == ':') c = ' ';
    // The marks mapped above land here too, since a blank is 0x20; a blank is pushed only after a
    // non-blank, so leading blanks and runs of blanks vanish.
    if (static_cast<unsigned char>(c) <= 0x20) {
      if (!s.empty() && s.back() != ' ') s.push_back(' ');
      continue;
    }
    s.push_back(c);
  }
  // At most one trailing blank can be left by the loop, so one pop_back is enough.
  if (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Drops the name when it opens the text as a word, then when it closes it.
std::string_view without_name_at_ends(std::string_view s, std::string_view name) {
  // Empty names leave the text untouched, which is how an empty persona or account turns the name
  // rules off.
  if (name.empty()) return s;
  if (const std::optional<std::size_t> bytes = base::folded_prefix_bytes(s, name);
      bytes && (s.size() == *bytes || s[*bytes] == ' ')) {
    s = trim_spaces(s.substr(*bytes));
  }
  if (const std::optional<std::size_t> bytes = base::folded_suffix_bytes(s, name);
      bytes && (s.size() == *bytes || s[s.size() - *bytes - 1] == ' ')) {
    s = trim_spaces(s.substr(0, s.size() - *bytes));
  }
  return s;
}

}  // namespace

bool is_stop_request(std::string_view message, const AgentNames& agent, bool addressed) {
  const std::string_view text = base::trim_blanks(message);
  if (text.size() < kMinBytes || text.size() > kMaxBytes) return false;
  if (base::contains_any_ci(text, kNegations)) return false;
  if (starts_with_any(text, kQuestionOpenings)) return false;

  // Computed on the raw text, before the names are stripped from the folded form.
  const bool named = at_mentions_agent(text, agent) || names_agent_as_word(text, agent);
  if (!named && !addressed && mentions_someone(text)) return false;

  const std::string folded = normalised(text, agent);
  std::string_view s = folded;
  // Each name in turn strips both ends of the current form.
  for (const std::string_view name : longer_name_first(agent)) s = without_name_at_ends(s, name);

  for (std::string_view phrase : kWholeMessagePhrases) {
    if (s == phrase) return true;
  }
  // Example: "hey, stop that" unaddressed fails here; addressed, its 14-byte form passes and
  // "stop" is found as a whole word.
  if (!(addressed || named) || s.size() > kMaxInsideBytes) return false;
  for (std::string_view word : kStopWords) {
    if (has_whole_word(word, s, true)) return true;
  }
  for (std::string_view phrase : kStopPhrases) {
    if (s.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace env
