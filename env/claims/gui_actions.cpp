/*
 * Recognises GUI action commands by their form. It uses a table of key names mapped to Linux input
 * key codes and a list of verbs. is_gui_action accepts a text whose first blank-separated word is
 * a verb, or whose whole text is a key name.
 */
#include "env/claims/gui_actions.h"

#include "env/base/ascii.h"

namespace env {

namespace {

struct KeyName {
  std::string_view name;
  int64_t code;
};

// Aliases share a code, such as esc and escape, or enter and return. Lookup scans the table in
// order.
constexpr KeyName key_names[] = {
    {"esc", 1},    {"escape", 1}, {"1", 2},      {"2", 3},       {"3", 4},      {"4", 5},     {"5", 6},
    {"6", 7},      {"7", 8},      {"8", 9},      {"9", 10},      {"0", 11},     {"backspace", 14},
    {"tab", 15},   {"q", 16},     {"w", 17},     {"e", 18},      {"r", 19},     {"t", 20},    {"y", 21},
    {"u", 22},     {"i", 23},     {"o", 24},     {"p", 25},      {"enter", 28}, {"return", 28},
    {"ctrl", 29},  {"lctrl", 29}, {"a", 30},     {"s", 31},      {"d", 32},     {"f", 33},    {"g", 34},
    {"h", 35},     {"j", 36},     {"k", 37},     {"l", 38},      {"shift", 42}, {"lshift", 42},
    {"z", 44},     {"x", 45},     {"c", 46},     {"v", 47},      {"b", 48},     {"n", 49},    {"m", 50},
    {"space", 57}, {"up", 103},   {"left", 105}, {"right", 106}, {"down", 108},
};

constexpr std::string_view verbs[] = {"look", "click", "rclick", "dclick", "key",  "hold",
                                      "turn", "type",  "scroll", "bind",   "unbind", "binds"};

}  // namespace

int64_t gui_key_code(std::string_view name) {
  const std::string_view trimmed = base::trim_blanks(name);
  for (const KeyName& key : key_names) {
    if (base::equals_ci(trimmed, key.name)) return key.code;
  }
  // -1 marks an unknown name, which is_gui_action tests with >= 0.
  return -1;
}

bool is_gui_action(std::string_view command) {
  const std::string_view text = base::trim_blanks(command);
  if (text.empty()) return false;
  // Only a space splits off the verb, so "type\thello" keeps the whole text as its verb and fails.
  const std::size_t blank = text.find(' ');
  const std::string_view verb = text.substr(0, blank);
  for (std::string_view known : verbs) {
    if (base::equals_ci(verb, known)) return true;
  }
  // A key name counts only as the whole text, so "press space" and "enter now" are refused.
  return blank == std::string_view::npos && gui_key_code(text) >= 0;
}

}  // namespace env
