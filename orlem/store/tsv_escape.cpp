/*
 * Escaping and unescaping are inverses for any byte string. Escape turns each backslash, TAB and
 * LF into a two-byte pair, and unescape consumes a backslash and its next byte as one unit. So an
 * escaped backslash followed by 't' never decodes to TAB.
 */
#include "orlem/store/tsv_escape.h"

namespace orlem {

void tsv_escape(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
}

std::string tsv_unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // A backslash at the very end can only come from unescaped text, so it is copied as it is.
    if (c != '\\' || i + 1 == field.size()) {
      out += c;
      continue;
    }
    const char next = field[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    // The piece is pushed before the npos check, so n separators always give n + 1 pieces, and an
    // empty text gives one empty piece.
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace orlem
