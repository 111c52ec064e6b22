#pragma once
// JSON reading over simdjson's DOM, into a small tree of our own. Duplicate keys
// keep their order and a lookup takes the first; integers are told from floats
// (42 is an integer, 42.0 is not). An integer that no int64 holds reads as a
// float of its value: a number out of integer range, never a reason to refuse
// the document around it. Nor is text a browser's decoder reads: each
// ill-formed UTF-8 sequence (each maximal subpart) in a string, and each \u
// escape of a surrogate that is no half of a pair, reads as U+FFFD; a text
// without them is read as it is, at no extra cost. JSON that the programs send
// is written by hand.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class JsonKind { null, boolean, integer, floating, string, array, object };

struct JsonValue {
  JsonKind kind = JsonKind::null;
  bool boolean = false;
  int64_t integer = 0;      // kind integer (also unsigned values up to INT64_MAX)
  double floating = 0;      // kind floating; kind integer keeps its value here too
  std::string text;         // kind string: the decoded bytes
  std::vector<JsonValue> items;                               // kind array
  std::vector<std::pair<std::string, JsonValue>> members;     // kind object, in order
};

// The document, or nullopt for anything that is not one whole JSON value.
std::optional<JsonValue> json_parse(std::string_view text);

// The first member of that name of an object, or nullptr (also for a non-object).
const JsonValue* json_member(const JsonValue& object, std::string_view name);

// The first member of that name when it has the kind, else nullptr.
const JsonValue* json_member_of(const JsonValue& object, std::string_view name, JsonKind kind);

// Convenience reads of a member that has the expected kind.
std::optional<std::string> json_string_member(const JsonValue& object, std::string_view name);
std::optional<int64_t> json_int_member(const JsonValue& object, std::string_view name);

// The value printed back as compact JSON (no blanks; strings with standard
// escapes; floats as the shortest round-trip text).
std::string json_compact(const JsonValue& value);

// Appends the text as a JSON string body with standard escapes (\" \\ \n \t
// \r \b \f and \u00XX for other control bytes); for compact output.
void json_escape_full(std::string_view text, std::string& out);

}  // namespace platform
