#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <simdjson.h>

#include "platform/utf8.h"

namespace platform {

namespace {

namespace dom = simdjson::dom;

// A tree node costs about a hundred bytes whatever it holds, so a document of
// tiny values ("[0,0,0,...]") would cost some fifty times its size as a tree.
// The tree of a document of n bytes may take at most this many bytes per byte
// of text, plus a fixed allowance for small documents; a document that needs
// more is refused. Documents the programs meet stay far below it (chat events
// and model answers need under ten bytes per byte).
constexpr std::size_t kTreeBytesPerTextByte = 16;
constexpr std::size_t kTreeAllowanceBytes = std::size_t{64} << 10;

struct TreeBudget {
  std::size_t left = 0;
  bool spend(std::size_t bytes) {
    if (bytes > left) return false;
    left -= bytes;
    return true;
  }
};

// What a vector's growth cost, charged after the fact: at most one element's
// worth of overdraft before the walk stops.
template <class Vector>
bool charge_growth(TreeBudget& budget, const Vector& vector, std::size_t capacity_before) {
  const std::size_t grown = vector.capacity() - capacity_before;
  return grown == 0 || budget.spend(grown * sizeof(typename Vector::value_type));
}

// simdjson's own depth limit (1024) bounds this recursion, so the stack stays small.
bool convert(dom::element element, JsonValue& value, TreeBudget& budget) {
  switch (element.type()) {
    case dom::element_type::NULL_VALUE:
      value.kind = JsonKind::null;
      return true;
    case dom::element_type::BOOL:
      value.kind = JsonKind::boolean;
      value.boolean = element.get_bool().value_unsafe();
      return true;
    case dom::element_type::INT64:
      value.kind = JsonKind::integer;
      value.integer = element.get_int64().value_unsafe();
      value.floating = static_cast<double>(value.integer);
      return true;
    case dom::element_type::UINT64:
      // Only values above INT64_MAX land here: those have no place in an int64.
      value.kind = JsonKind::floating;
      value.floating = static_cast<double>(element.get_uint64().value_unsafe());
      return true;
    case dom::element_type::DOUBLE:
      value.kind = JsonKind::floating;
      value.floating = element.get_double().value_unsafe();
      return true;
    case dom::element_type::STRING: {
      const std::string_view text = element.get_string().value_unsafe();
      value.kind = JsonKind::string;
      if (!budget.spend(text.size())) return false;
      value.text = std::string(text);
      return true;
    }
    case dom::element_type::ARRAY: {
      value.kind = JsonKind::array;
      dom::array array = element.get_array().value_unsafe();
      // size() saturates for very long arrays; the growth is charged as it comes.
      if (!budget.spend(array.size() * sizeof(JsonValue))) return false;
      value.items.reserve(array.size());
      std::size_t capacity = value.items.capacity();
      for (dom::element item : array) {
        value.items.emplace_back();
        if (!charge_growth(budget, value.items, capacity)) return false;
        capacity = value.items.capacity();
        if (!convert(item, value.items.back(), budget)) return false;
      }
      return true;
    }
    case dom::element_type::OBJECT: {
      value.kind = JsonKind::object;
      dom::object object = element.get_object().value_unsafe();
      using Member = std::pair<std::string, JsonValue>;
      if (!budget.spend(object.size() * sizeof(Member))) return false;
      value.members.reserve(object.size());
      std::size_t capacity = value.members.capacity();
      for (dom::key_value_pair field : object) {
        if (!budget.spend(field.key.size())) return false;
        value.members.emplace_back(std::string(field.key), JsonValue{});
        if (!charge_growth(budget, value.members, capacity)) return false;
        capacity = value.members.capacity();
        if (!convert(field.value, value.members.back().second, budget)) return false;
      }
      return true;
    }
  }
  return false;
}

// Shortest text that reads back as the same double, and still reads as a float:
// a whole value gets ".0" so that 42.0 does not come back as the integer 42.
void append_double(double number, std::string& out) {
  if (!std::isfinite(number)) {
    // JSON has no spelling for these; parsed documents never hold them.
    out += "null";
    return;
  }
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (error != std::errc()) {
    out += "null";
    return;
  }
  std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  out += digits;
  if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void append_value(const JsonValue& value, std::string& out) {
  switch (value.kind) {
    case JsonKind::null:
      out += "null";
      break;
    case JsonKind::boolean:
      out += value.boolean ? "true" : "false";
      break;
    case JsonKind::integer: {
      char buffer[32];
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.integer);
      (void)error;  // 32 bytes always hold an int64
      out.append(buffer, end);
      break;
    }
    case JsonKind::floating:
      append_double(value.floating, out);
      break;
    case JsonKind::string:
      out += '"';
      json_escape_full(value.text, out);
      out += '"';
      break;
    case JsonKind::array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : value.items) {
        if (!first) out += ',';
        first = false;
        append_value(item, out);
      }
      out += ']';
      break;
    }
    case JsonKind::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.members) {
        if (!first) out += ',';
        first = false;
        out += '"';
        json_escape_full(name, out);
        out += "\":";
        append_value(member, out);
      }
      out += '}';
      break;
    }
  }
}

// A JSON integer that no 64-bit integer holds (simdjson's DOM refuses the
// whole document for it): "-"? and digits without a leading zero, past
// -2^63 or 2^64 - 1.
bool is_wide_integer(std::string_view token) {
  const bool negative = token.starts_with('-');
  const std::string_view digits = token.substr(negative ? 1 : 0);
  if (digits.empty() || digits.front() == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const std::string_view widest = negative ? "9223372036854775808" : "18446744073709551615";
  return digits.size() > widest.size() || (digits.size() == widest.size() && digits > widest);
}

// The same value as a JSON float: nearest double, held to the finite range
// (a float past it is refused like any other).
void append_as_float(std::string_view token, std::string& out) {
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    value = token.starts_with('-') ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
  }
  append_double(value, out);
}

// The UTF-16 unit of a \u escape with four hex digits at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Copies the string that starts with the quote at `i`, up to its closing quote,
// with each \u escape of a surrogate that is no half of a pair (a lone high or
// low one, a high one not followed by a low one) written as \ufffd; `i` ends
// past it. Other escapes, broken ones too, are copied as they are.
void append_string_token(std::string_view text, std::size_t& i, std::string& out) {
  out += text[i++];
  while (i < text.size() && text[i] != '"') {
    std::size_t plain = i;  // ASCII but the quote and the backslash: copied as one run
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80 && text[plain] != '"' &&
           text[plain] != '\\') {
      ++plain;
    }
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    if (text[i] != '\\') {
      i = utf8_append_character(text, i, out);
      continue;
    }
    const int unit = escaped_unit(text, i);
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      const std::size_t length = std::min<std::size_t>(unit >= 0 ? 6 : 2, text.size() - i);
      out.append(text.substr(i, length));
      i += length;
    }
  }
  if (i < text.size()) out += text[i++];
}

// The text as a browser's JSON reader takes it: each ill-formed UTF-8
// sequence (each maximal subpart) is U+FFFD, and so is each \u escape of a
// surrogate that is no half of a pair; every integer past 64 bits is written
// as a float of its value, so that it reads as a number out of integer range.
// All else, whatever is valid, is copied byte for byte.
std::string readable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      append_string_token(text, i, out);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
      const std::string_view token = text.substr(i, end - i);
      if (is_wide_integer(token)) {
        append_as_float(token, out);
      } else {
        out.append(token);
      }
      i = end;
    } else {
      i = utf8_append_character(text, i, out);
    }
  }
  return out;
}

// The parser copies the text with the padding that simdjson reads past its
// end; the copy and the parser's indexes are gone before the tree is built.
simdjson::error_code parse_document(std::string_view text, dom::document& document) {
  dom::parser parser;
  return parser.parse_into_document(document, text.data(), text.size()).error();
}

}  // namespace

std::optional<JsonValue> json_parse(std::string_view text) {
  if (text.empty()) return std::nullopt;  // (and simdjson would copy from a null pointer)
  dom::document document;
  simdjson::error_code parsed = parse_document(text, document);
  if (parsed == simdjson::NUMBER_ERROR || parsed == simdjson::STRING_ERROR || parsed == simdjson::UTF8_ERROR) {
    // One integer past 64 bits, one ill-formed byte or one lone surrogate is
    // no reason to lose the document around it.
    parsed = parse_document(readable_text(text), document);
  }
  if (parsed != simdjson::SUCCESS) return std::nullopt;
  TreeBudget budget{kTreeBytesPerTextByte * text.size() + kTreeAllowanceBytes};
  std::optional<JsonValue> root(std::in_place);
  if (!budget.spend(sizeof(JsonValue)) || !convert(document.root(), *root, budget)) return std::nullopt;
  return root;
}

const JsonValue* json_member(const JsonValue& object, std::string_view name) {
  if (object.kind != JsonKind::object) return nullptr;
  for (const auto& [key, member] : object.members) {
    if (key == name) return &member;
  }
  return nullptr;
}

const JsonValue* json_member_of(const JsonValue& object, std::string_view name, JsonKind kind) {
  const JsonValue* member = json_member(object, name);
  if (member == nullptr || member->kind != kind) return nullptr;
  return member;
}

std::optional<std::string> json_string_member(const JsonValue& object, std::string_view name) {
  const JsonValue* member = json_member_of(object, name, JsonKind::string);
  if (member == nullptr) return std::nullopt;
  return member->text;
}

std::optional<int64_t> json_int_member(const JsonValue& object, std::string_view name) {
  const JsonValue* member = json_member_of(object, name, JsonKind::integer);
  if (member == nullptr) return std::nullopt;
  return member->integer;
}

std::string json_compact(const JsonValue& value) {
  std::string out;
  append_value(value, out);
  return out;
}

void json_escape_full(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

}  // namespace platform
