/*
 * Helpers for reply controls: recognising a "<...>" command, finding a control's id, custom id and
 * value by its label in a tab-separated store, and judging whether a reply's text has no word-like
 * token.
 */
#include "env/core/reply_controls.h"

#include <cstddef>
#include <optional>

#include "env/base/ascii.h"
#include "platform/numbers.h"

namespace env {

namespace {

// A token is word-like when it has no '/' and two or more word bytes: "ok" is one, "a" and "x/yz"
// are not.
bool is_word_token(std::string_view token) {
  if (token.find('/') != std::string_view::npos) return false;
  int word_bytes = 0;
  for (char c : token) {
    if (base::is_word_byte(c)) ++word_bytes;
  }
  return word_bytes >= 2;
}

}  // namespace

bool is_control_command(std::string_view command) {
  // At least three bytes, so "<>" is no control.
  return command.size() >= 3 && command.front() == '<' && command.back() == '>';
}

int64_t find_reply_control(std::string_view control_store, std::string_view command, std::string& custom_id,
                           std::string& value) {
  if (command.size() < 2) return -1;
  // The first and last bytes are dropped without checking that they are brackets.
  const std::string_view wanted = base::trim_blanks(command.substr(1, command.size() - 2));
  int64_t found = -1;
  std::size_t at = 0;
  // Every line is read and each match overwrites the outputs, so the last matching row wins; with
  // none, -1 is returned and the outputs stay as they were.
  while (at < control_store.size()) {
    std::size_t end = control_store.find('\n', at);
    if (end == std::string_view::npos) end = control_store.size();
    const std::string_view line = control_store.substr(at, end - at);
    at = end + 1;
    const std::size_t tab1 = line.find('\t');
    // Rows are label, id, custom id and value; the label is trimmed and A-Z folded, and rows with
    // a bad id or fewer than four fields are skipped.
    if (tab1 == std::string_view::npos || !base::equals_ci(base::trim_blanks(line.substr(0, tab1)), wanted)) continue;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    const std::size_t tab3 = line.find('\t', tab2 + 1);
    const std::optional<int64_t> id = platform::parse_int64(line.substr(tab1 + 1, tab2 - tab1 - 1));
    if (!id || tab3 == std::string_view::npos) continue;
    found = *id;
    custom_id.assign(line.substr(tab2 + 1, tab3 - tab2 - 1));
    // The value is the rest of the line, tabs included.
    value.assign(line.substr(tab3 + 1));
  }
  return found;
}

bool reply_lacks_words(std::string_view text) {
  // Empty text is not counted as lacking words; otherwise tokens split at bytes up to 0x20, and
  // one word-like token is enough for false.
  if (text.empty()) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= 0x20) ++at;
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > 0x20) ++end;
    if (end > at && is_word_token(text.substr(at, end - at))) return false;
    at = end;
  }
  return true;
}

}  // namespace env
