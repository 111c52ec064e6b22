#include "model/self_mark.h"

#include "env/base/ascii.h"
#include "env/base/log_text.h"

namespace model {

namespace {

bool touches_name(char c) { return base::is_word_byte(c) || c == '-'; }

bool name_at(std::string_view text, std::size_t at, std::string_view name) {
  const std::size_t end = at + name.size();
  if (name.empty() || end > text.size() || !base::equals_ci(text.substr(at, name.size()), name)) return false;
  return (at == 0 || !touches_name(text[at - 1])) && (end == text.size() || !touches_name(text[end]));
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
  std::size_t at = 0;
  while (at < text.size()) {
    if (!name_at(text, at, bot_name)) {
      out += text[at++];
      continue;
    }
    const std::size_t end = at + bot_name.size();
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
