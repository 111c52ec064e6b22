/*
 * Decides whether a chat message asks for a game through checks in order. Game words come first.
 * Only once a listed account has spoken in the history do a named account or a known command
 * count. Action-word matching tries every byte position, needs an allowed ending after the word,
 * and needs a cue word before or after it or a number that is not last. Known commands are what
 * the listed accounts said, via record_lookup and command_tokens, plus the live catalogue rows,
 * gathered in one space-separated token list that is then split and matched token by token.
 */
#include "env/claims/game_request.h"

#include <cstddef>
#include <initializer_list>
#include <string>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/base/text_reading.h"
#include "env/claims/command_tokens.h"
#include "env/claims/record_lookup.h"
#include "env/claims/whole_word.h"

namespace env {

using base::any_piece;
using base::is_word_byte;

namespace {

using Words = std::initializer_list<std::string_view>;

const Words kGameWords = {"play", "game", "challenge", "duel", "wager", "gamble"};
// One of kWordsBefore right before the word, or one of kWordsAfter right after it, marks the word
// as asked for rather than mentioned.
const Words kWordsBefore = {"go", "to", "try", "and", "then", "keep", "start", "do", "more", "some"};
const Words kWordsAfter = {"times", "again", "more", "some", "for", "until", "x"};

// A bare command shorter than this is too common a word to take as a request.
constexpr std::size_t kMinActionWordBytes = 4;

// The cast passes bytes above 0x7F as unsigned values 128 to 255, not as negative chars.
bool word_byte_at(std::string_view text, std::size_t k) { return is_word_byte(static_cast<unsigned char>(text[k])); }

bool is_one_of(std::string_view word, Words words) {
  for (std::string_view candidate : words) {
    if (base::equals_ci(word, candidate)) return true;
  }
  return false;
}

// The ending is the bytes between the match and the end of its word. For "chat", "t" and "ting"
// pass as the doubled last letter, while "er" in "player" fails. word is never empty here, because
// asks_for_action_word rejects an empty word.
bool allowed_ending(std::string_view ending, std::string_view word) {
  if (ending.empty() || is_one_of(ending, {"s", "es", "ing", "ed"})) return true;
  const char last = base::lower_ascii(word.back());
  if (ending.size() == 1) return base::lower_ascii(ending[0]) == last;
  return ending.size() == 4 && base::lower_ascii(ending[0]) == last && base::equals_ci(ending.substr(1), "ing");
}

// The run of word bytes that ends where the non-word bytes before `at` begin.
std::string_view previous_word(std::string_view text, std::size_t at) {
  // Skips back over non-word bytes, LF included, so "go\nplay" still finds "go". At the start of
  // the text the result is empty.
  std::size_t end = at;
  while (end > 0 && !word_byte_at(text, end - 1)) --end;
  std::size_t start = end;
  while (start > 0 && word_byte_at(text, start - 1)) --start;
  return text.substr(start, end - start);
}

// The run of word bytes after the non-word bytes from `at`; an LF stops the
// search. Sets `ends_text` when the run reaches the end of the text.
std::string_view next_word(std::string_view text, std::size_t at, bool& ends_text) {
  std::size_t start = at;
  while (start < text.size() && !word_byte_at(text, start) && text[start] != '\n') ++start;
  std::size_t end = start;
  while (end < text.size() && word_byte_at(text, end)) ++end;
  // A number counts only when more text follows it. In "play 3" the run "3" ends the text, while
  // "play 3." leaves the full stop after it.
  ends_text = end == text.size();
  return text.substr(start, end - start);
}

bool asked_at(std::string_view text, std::size_t i, std::string_view word) {
  // The caller keeps i + word.size() within the text, so exactly word.size() bytes are compared.
  if (!base::equals_ci(text.substr(i, word.size()), word)) return false;
  // A letter of any script before or after the word makes it part of another.
  if (!base::word_open_at(text, i)) return false;
  std::size_t ending_end = i + word.size();
  while (!base::word_closed_at(text, ending_end)) ending_end += base::character_bytes(text, ending_end);
  const std::size_t match_end = i + word.size();
  if (!allowed_ending(text.substr(match_end, ending_end - match_end), word)) return false;

  // The word before is taken from the start of the match, so "going play" yields "going", which is
  // not a cue.
  if (is_one_of(previous_word(text, i), kWordsBefore)) return true;
  bool ends_text = false;
  const std::string_view next = next_word(text, ending_end, ends_text);
  if (is_one_of(next, kWordsAfter)) return true;
  return !next.empty() && next[0] >= '0' && next[0] <= '9' && !ends_text;
}

bool account_has_spoken(std::string_view accounts, const base::ChatRecords& history) {
  for (const base::ChatRecord& record : history) {
    const std::size_t colon = record.text.find(':');
    // Records the agent wrote never count, even under a listed name, and a record without a colon
    // has no speaker.
    if (record.own || colon == std::string::npos) continue;
    const std::string_view key = std::string_view(record.text).substr(0, colon);
    if (any_piece(accounts, '\n', [key](std::string_view account) { return base::equals_folded(key, account); }))
      return true;
  }
  return false;
}

// Field `index` of a TAB-separated row; empty when the row has fewer fields.
std::string_view row_field(std::string_view row, std::size_t index) {
  // Each step drops one field and its TAB. row_field("a\tb", 3) runs out of TABs and returns
  // empty.
  for (std::size_t k = 0; k < index; ++k) {
    const std::size_t tab = row.find('\t');
    if (tab == std::string_view::npos) return {};
    row.remove_prefix(tab + 1);
  }
  return row.substr(0, row.find('\t'));
}

void append_live_commands(std::string_view catalog, std::string& tokens) {
  any_piece(catalog, '\n', [&tokens](std::string_view row) {
    // Only rows marked live in field 3 add their field-0 command. A stale row such as "!mine" is
    // skipped. The lambda never reports a match, so every row is visited.
    if (row_field(row, 3) == "live") {
      tokens.append(row_field(row, 0));
      tokens.push_back(' ');
    }
    return false;
  });
}

bool command_asked(std::string_view message, std::string_view command) {
  // The leading non-word bytes are the command's sigils, such as the "!" of "!work".
  std::size_t sigils = 0;
  while (sigils < command.size() && !word_byte_at(command, sigils)) ++sigils;
  // With sigils, the command as written must appear as a whole word. Otherwise only a bare name of
  // at least 4 bytes can match as an action word, so "bal 3 times" is not taken for "!bal".
  if (sigils > 0 && has_whole_word(command, message, true)) return true;
  const std::string_view bare = command.substr(sigils);
  return bare.size() >= kMinActionWordBytes && asks_for_action_word(message, bare);
}

bool known_command_asked(std::string_view accounts, const base::ChatRecords& history, std::string_view message,
                         std::string_view catalog) {
  std::string sayings;
  record_lookup(accounts, history, sayings);
  std::string tokens;
  command_tokens(sayings, tokens);
  append_live_commands(catalog, tokens);

  const std::string_view list = tokens;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end;
    // A token opening with '<' runs to its '>', so a label with blanks such as "<Buy Sword>" stays
    // one token. An unclosed one runs to the end.
    if (list[start] == '<') {
      end = list.find('>', start);
      end = end == std::string_view::npos ? list.size() : end + 1;
    } else {
      end = list.find(' ', start);
      if (end == std::string_view::npos) end = list.size();
    }
    const std::string_view word = list.substr(start, end - start);
    // Button labels are pressed, never typed, so a message cannot ask for one.
    if (!word.empty() && word[0] != '<' && command_asked(message, word)) return true;
    // The + 1 skips the separating blank, which after a '>' token is the byte following it.
    start = end + 1;
  }
  return false;
}

}  // namespace

bool asks_for_action_word(std::string_view text, std::string_view word) {
  // A word longer than the text cannot fit, and an empty word is refused so allowed_ending can
  // read its last letter.
  if (word.empty() || word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (asked_at(text, i, word)) return true;
  }
  return false;
}

bool is_game_request(std::string_view accounts, const base::ChatRecords& history, std::string_view message,
                     std::string_view catalog) {
  for (std::string_view game_word : kGameWords) {
    // Game words need no account or history; a game word alone makes a request.
    if (asks_for_action_word(message, game_word) || has_whole_word(game_word, message, true)) return true;
  }
  // Everything below needs a listed account to have spoken. Without that, even "!work" is refused.
  if (!account_has_spoken(accounts, history)) return false;
  const auto named = [message](std::string_view account) { return has_whole_word(account, message, true); };
  if (any_piece(accounts, '\n', named)) return true;
  return known_command_asked(accounts, history, message, catalog);
}

}  // namespace env
