/*
 * Cleans model output with plain byte scans over std::string and std::string_view, either in place
 * or by appending to an output string. Reasoning removal first cuts at the last close tags, then
 * hands each wrapper pair to text_between_tags. Vocative removal runs the leading-address rule
 * before the inner one, then trims. JSON removal copies the text and skips keyed objects, whose
 * extent it finds with json_value_end.
 */
#include "reply/review/output_cleanup.h"

#include <array>
#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace reply {

using base::trim_blanks;
using base::equals_ci;

namespace {

constexpr std::string_view kThinkEnd = "</think>";
constexpr std::string_view kThoughtEnd = "<|/thought|>";
constexpr std::string_view kThinkStart = "<think>";

struct TagPair {
  std::string_view open;
  std::string_view close;
};

// These pairs go to text_between_tags in array order, so "<response><answer>7</answer></response>"
// loses its <response> pair first and then ends as "7".
constexpr std::array<TagPair, 4> kWrappers = {{
    {"<round>", "</round>"},
    {"<response>", "</response>"},
    {"<final>", "</final>"},
    {"<answer>", "</answer>"},
}};

// Names that a draft may rightly put before the bot's name ("Nevo, Kestel and
// Dax"): that is a list of names, not an address.
constexpr std::array<std::string_view, 2> kProtectedWords = {"nevo", "dax"};

void assign_trimmed(std::string& text, std::string_view part) {
  // `part` views `text`, so copy it out before assigning.
  std::string kept(trim_blanks(part));
  text.swap(kept);
}

// Each pass keeps only what follows the first tag, trimmed, so the loop ends with what follows the
// last one: "a</think>b</think> c " becomes "b</think> c", then "c".
void keep_after_last(std::string& text, std::string_view tag) {
  for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag)) {
    assign_trimmed(text, std::string_view(text).substr(at + tag.size()));
  }
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_word_tail_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '\'';
}

bool follows_protected_word(std::string_view text, std::size_t comma) {
  for (const std::string_view word : kProtectedWords) {
    if (comma >= word.size() && equals_ci(text.substr(comma - word.size(), word.size()), word)) return true;
  }
  return false;
}

void strip_leading_address(std::string& text, std::string_view name) {
  std::string prefix(name);
  prefix += ", ";
  // The length floor is the name plus five bytes. With a six-byte name, a 10-byte text stays as it
  // is and an 11-byte one is cut.
  if (text.size() < name.size() + 5 || !base::starts_with_ci(text, prefix)) return;
  const std::string_view rest = trim_blanks(std::string_view(text).substr(prefix.size()));
  if (rest.empty()) return;
  std::string capitalised(rest);
  if (capitalised[0] >= 'a' && capitalised[0] <= 'z') capitalised[0] = static_cast<char>(capitalised[0] - 0x20);
  text.swap(capitalised);
}

std::string without_inner_addresses(std::string_view text, std::string_view name) {
  std::string address = ", ";
  address += name;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = i + address.size();
    const bool match = end <= text.size() && equals_ci(text.substr(i, address.size()), address);
    if (match && (end == text.size() || !is_word_tail_byte(text[end])) && !follows_protected_word(text, i)) {
      i = end;
      if (i < text.size() && text[i] == ',') ++i;
      continue;
    }
    out += text[i];
    ++i;
  }
  return out;
}

// Where the JSON value that opens at `open` ends (just past the byte that closes
// it), or npos when the text ends first. Brackets inside strings do not count.
std::size_t json_value_end(std::string_view text, std::size_t open) {
  std::int64_t depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// A key is a quote followed at once by a colon, so "{\"a\" : 1}" has blanks between them and is
// kept.
bool holds_key(std::string_view bytes) { return bytes.find("\":") != std::string_view::npos; }

}  // namespace

// Close tags are handled before the leading open tag, so a "<think>" still at the start belongs to
// a block that never closed. For example, "<think>hmm</think> <final>Yes.</final>" becomes
// "<final>Yes.</final>" and then "Yes.".
void strip_reasoning_tags(std::string& text) {
  keep_after_last(text, kThinkEnd);
  keep_after_last(text, kThoughtEnd);
  if (text.size() >= kThinkStart.size() && starts_with(text, kThinkStart)) {
    assign_trimmed(text, std::string_view(text).substr(kThinkStart.size()));
  }
  for (const TagPair& pair : kWrappers) text_between_tags(text, pair.open, pair.close);
}

void text_between_tags(std::string& text, std::string_view open_tag, std::string_view close_tag) {
  if (open_tag.empty() || close_tag.empty()) return;
  // Each round removes at least the close tag, so the loop ends.
  for (std::size_t close = text.find(close_tag); close != std::string::npos; close = text.find(close_tag)) {
    const std::string_view whole(text);
    const std::string_view before = whole.substr(0, close);
    const std::size_t open = before.find(open_tag);
    const std::string_view content = open == std::string_view::npos ? before : before.substr(open + open_tag.size());
    const std::string_view inner = trim_blanks(content);
    const std::string_view after = trim_blanks(whole.substr(close + close_tag.size()));
    // Text after the block wins over its content, and text before the open tag is lost either way:
    // "Sure: <answer>42</answer>" ends as "42".
    assign_trimmed(text, after.empty() ? inner : after);
  }
  if (text.size() >= open_tag.size() && starts_with(text, open_tag)) {
    assign_trimmed(text, std::string_view(text).substr(open_tag.size()));
  }
}

void strip_self_voc(std::string& text, std::string_view name) {
  if (name.empty()) return;
  strip_leading_address(text, name);
  const std::string cleaned = without_inner_addresses(text, name);
  text.assign(trim_blanks(cleaned));
}

// A ``` toggles fence mode and is copied, so objects between fences stay. Outside fences, a '{'
// that opens a closed object with a key is skipped whole. Any other '{' is copied byte by byte.
void strip_json_leaks(std::string_view text, std::string& out) {
  std::string result;
  result.reserve(text.size());
  bool in_fence = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 3) == "```") {
      in_fence = !in_fence;
      result += "```";
      i += 3;
      continue;
    }
    if (!in_fence && text[i] == '{') {
      const std::size_t end = json_value_end(text, i);
      if (end != std::string_view::npos && holds_key(text.substr(i, end - i))) {
        i = end;
        continue;
      }
      // An object with a key that never closes is the model's tool call cut off:
      // nothing after it is prose.
      if (end == std::string_view::npos && holds_key(text.substr(i))) break;
    }
    result += text[i];
    ++i;
  }
  // Only the ends are trimmed, so "Here: {\"a\":1} done" keeps both blanks around the removed
  // object.
  out += trim_blanks(result);
}

}  // namespace reply
