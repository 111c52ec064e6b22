/*
 * Slides the needle over every offset of the text and takes the first hit whose ends pass the
 * token check. A rejected hit only moves the window by one byte, so a later whole occurrence still
 * counts.
 */
#include "orlem/store/token_match.h"

namespace orlem {
namespace {

bool is_token_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '?' || c == '!' || c == '/' || c == '-';
}

// Adding 32 maps 'A'..'Z' onto 'a'..'z'. Every other byte, including those above 0x7f, is compared
// exactly.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool matches_at(std::string_view needle, std::string_view text, std::size_t at) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (fold(static_cast<unsigned char>(text[at + i])) != fold(static_cast<unsigned char>(needle[i]))) return false;
  }
  return true;
}

}  // namespace

bool contains_token_ci(std::string_view needle, std::string_view text) {
  if (needle.empty() || needle.size() > text.size()) return false;
  const bool token_start = is_token_byte(static_cast<unsigned char>(needle.front()));
  const bool token_end = is_token_byte(static_cast<unsigned char>(needle.back()));
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    if (!matches_at(needle, text, at)) continue;
    const std::size_t after = at + needle.size();
    // Each boundary is checked only when the needle's own end byte is a token byte. So ".cfg"
    // matches inside "app.cfg", because '.' is not a token byte.
    if (token_start && at > 0 && is_token_byte(static_cast<unsigned char>(text[at - 1]))) continue;
    if (token_end && after < text.size() && is_token_byte(static_cast<unsigned char>(text[after]))) continue;
    return true;
  }
  return false;
}

}  // namespace orlem
