/*
 * Decides whether a command gives something away. It returns true when an '@' is followed by a
 * byte above the blank, or when the first word, case-folded, equals one of the listed verbs. The
 * first word is the run of letters after any leading blanks, control bytes, '<' and sigil bytes.
 */
#include "env/core/gift_command.h"

#include <array>
#include <cstddef>

#include "env/base/ascii.h"
#include "env/claims/command_tokens.h"

namespace env {

namespace {

// Matched as whole words, so "giveaway" or "payday" does not match.
constexpr std::array<std::string_view, 10> kGiftWords = {"give",   "gift", "send",  "pay",  "transfer",
                                                         "donate", "tip",  "trade", "lend", "share"};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool mentions_someone(std::string_view command) {
  for (std::size_t at = command.find('@'); at != std::string_view::npos; at = command.find('@', at + 1)) {
    // An '@' at the end, or before a blank or control byte, names no one: "a @ b" is not a
    // mention.
    if (at + 1 < command.size() && static_cast<unsigned char>(command[at + 1]) > 0x20) return true;
  }
  return false;
}

}  // namespace

bool is_gift_command(std::string_view command) {
  if (mentions_someone(command)) return true;
  std::size_t start = 0;
  // A control press "<Give 50>" gives as surely as a typed command.
  while (start < command.size() && (static_cast<unsigned char>(command[start]) <= 0x20 || command[start] == '<' ||
                                    is_sigil_byte(static_cast<unsigned char>(command[start])))) {
    ++start;
  }
  std::size_t end = start;
  while (end < command.size() && is_letter(command[end])) ++end;
  const std::string_view word = command.substr(start, end - start);
  for (std::string_view gift : kGiftWords) {
    if (base::equals_ci(word, gift)) return true;
  }
  return false;
}

}  // namespace env
