#include "tools/strip_html.h"

#include <array>
#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace tools {
namespace {

struct SkippedBlock {
  std::string_view opening;
  std::string_view closing;
};

// Tried in this order. "<styl" is one byte short of the element's name on
// purpose: it also takes <stylesheet> and the like, as "<head" takes <header>.
constexpr std::array<SkippedBlock, 8> kSkippedBlocks = {{
    {"<script", "</script"},
    {"<head", "</head"},
    {"<nav", "</nav"},
    {"<footer", "</footer"},
    {"<select", "</select"},
    {"<noscript", "</noscript"},
    {"<svg", "</svg"},
    {"<styl", "</style"},
}};

// Longest entity name: the ';' must lie within the 12 bytes after the '&'.
constexpr std::size_t kEntityWindow = 12;

struct NamedEntity {
  std::string_view name;
  std::string_view text;  // empty: a blank, through the separator rule
};

constexpr std::array<NamedEntity, 16> kNamedEntities = {{
    {"nbsp", ""},   {"amp", "&"},    {"quot", "\""},  {"ldquo", "\""},  {"rdquo", "\""},  {"apos", "'"},
    {"rsquo", "'"}, {"lsquo", "'"},  {"lt", "<"},     {"gt", ">"},      {"ndash", "-"},   {"mdash", "-"},
    {"bull", "-"},  {"middot", "-"}, {"times", "x"},  {"rarr", "->"},
}};

// Every ASCII byte, so that a numeric entity's byte can be handed out as a view.
constexpr std::array<char, 128> kAscii = [] {
  std::array<char, 128> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}();

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

struct Pass {
  std::string& out;
  bool space = false;  // the last byte this call appended by the separator rule was a space

  void separator() {
    if (!space && !out.empty()) {
      out.push_back(' ');
      space = true;
    }
  }
  void text(std::string_view bytes) {
    out.append(bytes);
    space = false;
  }
};

// What an entity does: none means "not an entity", nothing that it is consumed
// without output.
struct Entity {
  enum Kind { none, blank, text, nothing } kind = none;
  std::string_view bytes;
};

Entity numeric_entity(std::string_view digits_after_hash) {
  const bool hex = digits_after_hash.size() > 1 && (digits_after_hash[0] == 'x' || digits_after_hash[0] == 'X');
  const std::string_view digits = hex ? digits_after_hash.substr(1) : digits_after_hash;
  if (digits.empty()) return {};
  int64_t value = 0;  // at most 10 digits: no overflow
  for (char c : digits) {
    if (hex ? !is_hex_digit(c) : !(c >= '0' && c <= '9')) return {};
    value = value * (hex ? 16 : 10) + (hex ? hex_value(c) : c - '0');
  }
  switch (value) {
    case 32:
    case 160:
      return {Entity::blank, {}};
    case 8211:
    case 8212:
      return {Entity::text, "-"};
    case 8216:
    case 8217:
    case 39:
      return {Entity::text, "'"};
    case 8220:
    case 8221:
    case 34:
      return {Entity::text, "\""};
    default:
      break;
  }
  if (value >= 33 && value <= 126) return {Entity::text, std::string_view(&kAscii[static_cast<std::size_t>(value)], 1)};
  return {Entity::nothing, {}};
}

Entity decode_entity(std::string_view name) {
  if (name.size() >= 2 && name[0] == '#') return numeric_entity(name.substr(1));
  for (const NamedEntity& entity : kNamedEntities) {
    if (base::equals_ci(name, entity.name)) return entity.text.empty() ? Entity{Entity::blank, {}} : Entity{Entity::text, entity.text};
  }
  return {};
}

// The length of the entity at `at` ('&' included, ';' included) when it is one
// that decodes, else 0.
std::size_t entity_at(std::string_view html, std::size_t at, Entity& entity) {
  std::size_t end = at + 1;
  while (end < html.size() && end - at <= kEntityWindow && html[end] != ' ' && html[end] != ';' &&
         html[end] != '<')
    ++end;
  if (end >= html.size() || end - at > kEntityWindow || html[end] != ';') return 0;
  entity = decode_entity(html.substr(at + 1, end - at - 1));
  return entity.kind == Entity::none ? 0 : end - at + 1;
}

}  // namespace

void strip_html(std::string_view html, std::string& out, int64_t cap) {
  Pass pass{out};
  bool in_tag = false;
  std::size_t i = 0;
  while (i < html.size()) {
    if (static_cast<int64_t>(out.size()) >= cap) return;
    const char c = html[i];
    if (in_tag) {
      if (c == '>') {
        in_tag = false;
        pass.separator();
      }
      ++i;
      continue;
    }
    if (c == '<') {
      bool skipped = false;
      for (const SkippedBlock& block : kSkippedBlocks) {
        if (!base::starts_with_ci(html.substr(i), block.opening)) continue;
        const std::size_t closing = base::find_ci(html, block.closing, i + block.opening.size());
        if (closing == std::string_view::npos) return;  // the rest of the page is inside the block
        const std::size_t gt = html.find('>', closing + block.closing.size());
        i = gt == std::string_view::npos ? html.size() : gt + 1;
        skipped = true;
        break;
      }
      if (!skipped) {
        in_tag = true;
        ++i;
      }
      continue;
    }
    if (c == '&') {
      Entity entity;
      if (const std::size_t length = entity_at(html, i, entity)) {
        if (entity.kind == Entity::blank) pass.separator();
        if (entity.kind == Entity::text) pass.text(entity.bytes);
        i += length;
        continue;
      }
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      pass.separator();
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      pass.text(std::string_view(&c, 1));
    }
    ++i;
  }
}

}  // namespace tools
