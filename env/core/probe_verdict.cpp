/*
 * Decides whether a command no step printed is worth one exploratory send. It splits off a prefix
 * of up to two sigil bytes and requires the rest to be three or more word bytes. The command
 * becomes a candidate when printed tokens show the same prefix family or, with nothing printed,
 * when it is a menu word under '!', '/' or '?'. Any log entry with the same command cancels it;
 * menu words then give kMenuProbe, and other words give kGuessProbe unless a lesson recorded a
 * fail.
 */
#include "env/core/probe_verdict.h"

#include <array>
#include <cstddef>

#include "env/base/ascii.h"
#include "env/claims/command_tokens.h"
#include "env/core/game_knowledge.h"
#include "env/core/table_fields.h"
#include "env/core/token_walk.h"

namespace env {

namespace {

constexpr std::array<std::string_view, 5> kMenuWords = {"help", "commands", "menu", "start", "info"};
constexpr std::size_t kMaxPrefix = 2;

bool is_menu_word(std::string_view word) {
  for (std::string_view menu : kMenuWords) {
    if (base::equals_ci(word, menu)) return true;
  }
  return false;
}

bool all_word_bytes(std::string_view word) {
  for (char c : word) {
    if (!base::is_word_byte(c)) return false;
  }
  return true;
}

// A token counts only when it is longer than the prefix, is not a '<' label and has a word byte
// right after the prefix, so "!!run" is no family of "!".
bool family_printed(std::string_view tokens, std::string_view prefix) {
  bool printed = false;
  for_each_listed_token(tokens, [&](std::string_view token) {
    if (token.size() <= prefix.size() || token.front() == '<') return;
    printed = printed || (token.starts_with(prefix) && base::is_word_byte(token[prefix.size()]));
  });
  return printed;
}

// The move is matched A-Z folded and the outcome exactly "fail", in any situation.
bool failed_before(std::string_view command) {
  bool failed = false;
  for_each_row(game_knowledge().lessons, [&](std::string_view row) {
    failed = failed || (base::equals_ci(tab_field(row, 1), command) && tab_field(row, 2) == "fail");
  });
  return failed;
}

}  // namespace

int64_t probe_verdict(std::string_view command, std::string_view tokens, const ActionLog& log) {
  std::size_t p = 0;
  while (p < kMaxPrefix && p < command.size() && is_sigil_byte(static_cast<unsigned char>(command[p]))) ++p;
  // "!!go" leaves only two bytes after its two-byte prefix, so it is no probe.
  if (p == 0 || command.size() < p + 3) return kNoProbe;
  const std::string_view prefix = command.substr(0, p);
  const std::string_view word = command.substr(p);
  if (!all_word_bytes(word)) return kNoProbe;

  bool candidate = false;
  if (tokens.empty() && p == 1 && (prefix == "!" || prefix == "/" || prefix == "?")) candidate = is_menu_word(word);
  if (family_printed(tokens, prefix)) candidate = true;
  for (const EnvStep& step : log) {
    // The match is exact and case-sensitive, and a refused, unsent entry cancels too: "!Daily" in
    // the log does not block "!daily", but "!help" blocks "!help".
    if (step.command == command) candidate = false;
  }
  if (!candidate) return kNoProbe;
  // Menu words are checked before lessons, so a failed "!info" still gives kMenuProbe.
  if (is_menu_word(word)) return kMenuProbe;
  return failed_before(command) ? kNoProbe : kGuessProbe;
}

}  // namespace env
