#include "env/base/text_match.h"

#include <vector>

namespace base {

namespace {

// Up to this length a plain scan costs at most this many compares per text
// byte, and needs no table.
constexpr std::size_t kShortNeedle = 16;

unsigned char fold(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// Invariant: at + needle.size() <= text.size().
bool matches_at(std::string_view text, std::size_t at, std::string_view needle) {
  for (std::size_t k = 0; k < needle.size(); ++k) {
    if (fold(text[at + k]) != fold(needle[k])) return false;
  }
  return true;
}

// Knuth-Morris-Pratt over folded bytes: border[i] is the length of the longest
// proper prefix of needle[0..i] that is also its suffix, so a mismatch never
// moves back in the text.
std::size_t find_long(std::string_view text, std::string_view needle, std::size_t from) {
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && fold(needle[i]) != fold(needle[k])) k = border[k - 1];
    if (fold(needle[i]) == fold(needle[k])) ++k;
    border[i] = k;
  }
  for (std::size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && fold(text[i]) != fold(needle[k])) k = border[k - 1];
    if (fold(text[i]) == fold(needle[k])) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  if (needle.size() > kShortNeedle) return find_long(text, needle, from);
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (matches_at(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

bool contains_ci(std::string_view text, std::string_view needle) {
  return find_ci(text, needle) != std::string_view::npos;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && matches_at(text, 0, prefix);
}

bool contains_any_ci(std::string_view text, std::span<const std::string_view> phrases) {
  for (const std::string_view phrase : phrases) {
    if (contains_ci(text, phrase)) return true;
  }
  return false;
}

bool contains_any_ci(std::string_view text, std::string_view alternatives) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = alternatives.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? alternatives.size() : bar;
    // An empty alternative occurs nowhere, as for contains_ci.
    if (contains_ci(text, alternatives.substr(start, end - start))) return true;
    if (bar == std::string_view::npos) return false;
    start = bar + 1;
  }
}

void replace_ci(std::string_view text, std::string_view needle, std::string_view replacement,
                std::string& out) {
  // Built aside, so that a caller may pass a view of out itself as the text.
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = find_ci(text, needle); at != std::string_view::npos;
       at = find_ci(text, needle, copied)) {
    result.append(text.substr(copied, at - copied));
    result += replacement;
    copied = at + needle.size();
  }
  result.append(text.substr(copied));
  out.swap(result);
}

}  // namespace base
