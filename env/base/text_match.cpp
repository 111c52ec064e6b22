#include "env/base/text_match.h"

namespace base {

namespace {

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

}  // namespace

bool contains_ci(std::string_view text, std::string_view needle) {
  if (needle.empty() || needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (matches_at(text, i, needle)) return true;
  }
  return false;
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
  if (needle.empty()) {
    result.assign(text);
  } else {
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      if (i + needle.size() <= text.size() && matches_at(text, i, needle)) {
        result += replacement;
        i += needle.size();
      } else {
        result += text[i];
        ++i;
      }
    }
  }
  out.swap(result);
}

}  // namespace base
