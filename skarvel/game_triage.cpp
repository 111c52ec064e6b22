/*
 * Decides, through triage_message, whether a chat turn belongs to a game session by running a
 * fixed chain of text tests. Tests that rule a game out run first: stop requests, images, links,
 * code requests, questions about the agent, and play questions that name no listed account. Next,
 * the turn goes to env::is_game_request, with prior_line added when that line is a plain sentence.
 * Failing that, the turn must follow an exchange in the last 37 records, an own command answered
 * by a listed account, and tie in with it.
 */
#include "skarvel/game_triage.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "env/base/word_runs.h"
#include "env/claims/command_tokens.h"
#include "env/claims/game_request.h"
#include "env/claims/stop_request.h"
#include "env/claims/whole_word.h"
#include "platform/environment.h"
#include "reply/code_request_cue.h"
#include "reply/message_cues.h"
#include "skarvel/name_list.h"
#include "skarvel/session/chat_server.h"
#include "skarvel/settings.h"

namespace skarvel {

namespace {

using Phrases = std::initializer_list<std::string_view>;

// Matched case-insensitively anywhere in the turn, so "What Model do you run?" counts as a
// question about the agent.
const Phrases off_topic_phrases = {"prototype upgrade", "what model",   "your model",
                                   "self_info",         "vision setup", "thinking layer"};
// The trailing blank means "can you play chess?" matches while "can you play?" does not.
const Phrases play_question_phrases = {"are you able to play", "can you play ", "could you play ", "do you play ",
                                       "have you played "};
// Consulted only after an active exchange is found; on their own these phrases never start a game.
const Phrases continue_phrases = {"keep going", "keep playing", "try again", "do more", "go ahead",
                                  "100k",       "inventory",    "maximize",  "net worth"};

// How far back an exchange with a game bot still counts as the running game.
constexpr std::size_t recent_exchange_records = 37;
// Minimum run length passed to base::word_runs, so in "got it" no word is tested, since "got" is 3
// bytes.
constexpr std::size_t shared_word_min_bytes = 4;

// Each record's text is followed by LF, the last one too; no records give an empty string.
std::string history_lines(const base::ChatRecords& channel_records) {
  std::string lines;
  for (const base::ChatRecord& record : channel_records) lines.append(record.text).push_back('\n');
  return lines;
}

// Used only to let a "can you play" question through when a line of users_text passes
// env::has_whole_word with the turn text.
bool mentions_listed(std::string_view users_text, std::string_view turn_text) {
  return base::any_piece(users_text, '\n',
                   [turn_text](std::string_view line) { return env::has_whole_word(line, turn_text, true); });
}

// Is prior_line a plain sentence, one that may carry the request on?
bool plain_sentence(std::string_view prior_line, std::string_view base) {
  // An empty or command-like line never carries the request on.
  if (prior_line.empty() || env::looks_like_command(prior_line)) return false;
  std::string link;
  // A line holding an upload link under base, or any URL, is not merged, so "let's play
  // /uploads/board.png" before "ok?" does not make a game.
  return !reply::find_upload_links(prior_line, base, link, false) && !reply::find_first_url(prior_line, link);
}

bool active_exchange(std::string_view users_text, const base::ChatRecords& records) {
  // With 40 records, first is 3 and records 3 to 39 (37 of them) are scanned; with 37 or fewer,
  // all are.
  const std::size_t first = records.size() > recent_exchange_records ? records.size() - recent_exchange_records : 0;
  bool agent_commanded = false;
  for (std::size_t k = first; k < records.size(); ++k) {
    const std::string_view text = records[k].text;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    // The own flag, not the speaker name, marks the agent, so a record from another speaker under
    // the agent's name never counts.
    if (records[k].own) {
      // Once set, the flag stays for the rest of the window, so only a listed answer after an own
      // command ends the scan with true.
      if (env::looks_like_command(text.substr(colon + 1))) agent_commanded = true;
    } else if (agent_commanded && name_listed(users_text, text.substr(0, colon))) {
      return true;
    }
  }
  return false;
}

// Returns on the first run found in the listed lines with case folded; "GEMS!" matches "You found
// 5 gems".
bool shares_word(std::string_view turn_text, std::string_view listed_user_lines) {
  for (const std::string_view word : base::word_runs(turn_text, shared_word_min_bytes)) {
    if (base::contains_folded(listed_user_lines, word)) return true;
  }
  return false;
}

}  // namespace

bool triage_message(const env::AgentNames& agent, std::string_view users_text, const base::ChatRecords& channel_records,
                    std::string_view listed_user_lines, std::string_view turn_text,
                    const base::ChatRecord& reply_quote_record, std::string_view prior_line, std::string_view catalog) {
  const std::string_view reply_quote = reply_quote_record.text;
  // Checked first, so a stop wins even over a request to play: "stop it, let's play later" gives
  // false.
  if (env::is_stop_request(turn_text, agent, true)) return false;
  const std::string base = upload_base_url();
  const std::string lines = history_lines(channel_records);

  std::string link;
  // link is only an out parameter here; its value is never read afterwards.
  if (reply::wants_image_look(turn_text, reply_quote, lines, base, link)) return false;
  if (reply::find_first_url(turn_text, link)) return false;
  if (reply::code_request_cue(turn_text, reply_quote, lines)) return false;
  if (base::contains_any_ci(turn_text, off_topic_phrases)) return false;
  if (!mentions_listed(users_text, turn_text) && base::contains_any_ci(turn_text, play_question_phrases)) return false;

  const bool quotes_agent = reply_quote_record.own;

  std::string scope_text(turn_text);
  if (plain_sentence(prior_line, base)) {
    scope_text.push_back('\n');
    scope_text.append(prior_line);
  }
  // A request to play returns true before any running-game test, so it needs no earlier exchange.
  if (env::is_game_request(users_text, channel_records, scope_text, catalog)) return true;

  if (!active_exchange(users_text, channel_records)) return false;
  return quotes_agent || shares_word(turn_text, listed_user_lines) || base::contains_any_ci(turn_text, continue_phrases);
}

}  // namespace skarvel
