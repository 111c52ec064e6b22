#include "model/self_mark.h"

#include <optional>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_reading.h"

namespace model {

namespace {

// The length of the name's occurrence at `at` (full case folding) when it
// stands as a whole name: no word and no "-" goes on across either end; else 0.
std::size_t name_at(std::string_view text, std::size_t at, std::string_view name, std::string_view folded_name) {
  if (name.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[at]);
  // Most places cannot start the name: an ASCII byte that folds to another
  // ASCII first byte, or the inside of a character.
  if ((first < 0x80 && static_cast<unsigned char>(folded_name[0]) < 0x80 &&
       base::lower_ascii(text[at]) != folded_name[0]) ||
      (first & 0xC0) == 0x80)
    return 0;
  const std::optional<std::size_t> bytes = base::folded_prefix_bytes(text.substr(at), name);
  if (!bytes) return 0;
  const std::size_t end = at + *bytes;
  const bool open = base::word_open_at(text, at) && (at == 0 || text[at - 1] != '-');
  const bool closed = base::word_closed_at(text, end) && (end == text.size() || text[end] != '-');
  return open && closed ? *bytes : 0;
}

// The length of the label " (user <id>)" or " (user unknown)" at `at`, or 0.
// The session adds it to the name of someone else who goes by the bot's name
// (unknown when their id is not known): that name is theirs.
std::size_t namesake_label_at(std::string_view text, std::size_t at) {
  constexpr std::string_view kOpen = " (user ";
  constexpr std::string_view kUnknown = " (user unknown)";
  if (text.substr(at, kUnknown.size()) == kUnknown) return kUnknown.size();
  if (text.substr(at, kOpen.size()) != kOpen) return 0;
  std::size_t end = at + kOpen.size();
  if (end < text.size() && text[end] == '-') ++end;
  const std::size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits || end == text.size() || text[end] != ')') return 0;
  return end + 1 - at;
}

bool is_line_blank(char c) { return c == ' ' || c == '\t'; }

// The mention at `at` opens a later line (only blanks since a line break) and
// a colon follows it (after blanks): the shape of a speaker's label.
bool label_shaped(std::string_view text, std::size_t at, std::size_t end) {
  std::size_t before = at;
  while (before > 0 && is_line_blank(text[before - 1])) --before;
  if (before == 0 || !base::ends_with_line_break(text.substr(0, before))) return false;
  while (end < text.size() && is_line_blank(text[end])) ++end;
  return end < text.size() && text[end] == ':';
}

}  // namespace

void mark_self_author(std::string_view text, std::string_view bot_name, std::string& out) {
  const std::string folded_name = base::case_folded(bot_name);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t name_bytes = name_at(text, at, bot_name, folded_name);
    if (name_bytes == 0) {
      out += text[at++];
      continue;
    }
    const std::size_t end = at + name_bytes;
    if (const std::size_t label = namesake_label_at(text, end); label > 0) {
      out.append(text.substr(at, end + label - at));
      at = end + label;
      continue;
    }
    if (label_shaped(text, at, end)) {
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    std::size_t copied = end;
    if (text.size() - end >= 2 && text[end] == '\'' && (text[end + 1] == 's' || text[end + 1] == 'S')) copied += 2;
    out.append(text.substr(at, copied - at));
    out += " (you)";
    at = copied;
  }
}

}  // namespace model
