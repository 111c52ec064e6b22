/*
 * Finds command tokens in game text and tests whether one message has a command's shape.
 * command_tokens walks the text byte by byte and picks the label form or the sigil form by the
 * byte before. It appends a found token unless the list already holds it, then jumps past the
 * whole token.
 */
#include "env/claims/command_tokens.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace env {

using base::is_word_byte;

namespace {

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A blank or one of tab, LF, VT, FF and CR.
bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool is_bracket_or_quote(unsigned char c) {
  switch (c) {
    case '(': case ')': case '*': case '/': case '[': case ']': case '|':
    case '\'': case '"': case '`':
      return true;
    default:
      return false;
  }
}

bool is_left_boundary(unsigned char c) { return c <= 0x20 || is_bracket_or_quote(c); }

// What may follow a sigil token: narrower than a word's right boundary, so
// "!work;" or "!work?" are prose, not commands.
bool may_end_token(unsigned char c) { return c <= 0x20 || is_bracket_or_quote(c) || c == '.' || c == ','; }

unsigned char at(std::string_view text, std::size_t k) { return static_cast<unsigned char>(text[k]); }

// Length of the label token starting at k, or 0.
std::size_t label_token(std::string_view text, std::size_t k) {
  // f stops at '>', at LF, at the end or 40 bytes past k: "<Buy>" at k=0 stops at f=4 and gives 5,
  // while 40 inner bytes hit the limit and give 0.
  std::size_t f = k + 1;
  while (f < text.size() && f - k < 40 && text[f] != '>' && text[f] != '\n') ++f;
  // f > k + 1 rejects the empty label "<>".
  if (f < text.size() && text[f] == '>' && f > k + 1) return f - k + 1;
  return 0;
}

// Length of the sigil token starting at k, or 0.
std::size_t sigil_token(std::string_view text, std::size_t k) {
  std::size_t p = k + 1;
  // One more sigil is allowed, so "--help" puts p on h.
  if (p < text.size() && is_sigil_byte(at(text, p))) ++p;
  if (p >= text.size() || !is_letter(at(text, p))) return 0;
  std::size_t g = p;
  while (g < text.size() && is_word_byte(at(text, g))) ++g;
  if (g - p < 2) return 0;
  if (g < text.size()) {
    const unsigned char next = at(text, g);
    if (!may_end_token(next)) return 0;
    // "/usr/bin" stops after "usr" at a / followed by b, so it yields no token.
    if ((next == '/' || next == '.') && g + 1 < text.size() && is_word_byte(at(text, g + 1))) return 0;
  }
  return g - k;
}

bool listed_already(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view word = list.substr(start, end - start);
    // The same length plus containment means equal with A-Z folded; a label with a space spans two
    // list words and never matches, so it is appended again.
    if (word.size() == token.size() && base::contains_ci(word, token)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool is_sigil_byte(unsigned char byte) {
  // Bytes 0x7F and up are not word bytes and not in the list, so they count as sigils.
  if (byte <= 0x20 || is_word_byte(byte)) return false;
  switch (byte) {
    case '<': case '(': case '[': case '*': case '#': case '@': case ':': case ',': case '|':
    case '\'': case '"': case '`':
      return false;
    default:
      return true;
  }
}

void command_tokens(std::string_view text, std::string& out) {
  std::size_t k = 0;
  while (k < text.size()) {
    // The start counts as a blank, so a token may open the text.
    const unsigned char prev = k == 0 ? ' ' : at(text, k - 1);
    std::size_t length = 0;
    if (text[k] == '<' && prev <= 0x20) {
      length = label_token(text, k);
    } else if (is_left_boundary(prev) && is_sigil_byte(at(text, k))) {
      length = sigil_token(text, k);
    }
    if (length == 0) {
      ++k;
      continue;
    }
    const std::string_view token = text.substr(k, length);
    // The strict < leaves out a token that would bring the list to exactly the bound, while a
    // shorter later token may still fit.
    if (out.size() + token.size() < kCommandTokensMaxBytes && !listed_already(out, token)) {
      out.append(token);
      out.push_back(' ');
    }
    // Skipping the whole token keeps "!!go" from also yielding "!go".
    k += length;
  }
}

bool looks_like_command(std::string_view text) {
  while (!text.empty() && is_space(at(text, 0))) text.remove_prefix(1);
  while (!text.empty() && is_space(at(text, text.size() - 1))) text.remove_suffix(1);
  if (text.size() < 2) return false;
  switch (text[0]) {
    case '!': case '$': case '/': case '?': case '~': case '.':
      return is_letter(at(text, 1));
    default:
      return false;
  }
}

}  // namespace env
