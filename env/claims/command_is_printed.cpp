#include "env/claims/command_is_printed.h"

#include <array>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/claims/whole_word.h"

namespace env {

namespace {

constexpr std::string_view kGuiMarker = "GUI ACTIONS:";
constexpr std::size_t kGuiMarkerMinBytes = 12;

// Stand-in for the GUI bridge's action test until its key table is built: the
// verbs of the action list only, not a key name sent on its own.
bool is_gui_verb(std::string_view command) {
  static constexpr std::array<std::string_view, 12> kVerbs = {"look", "click", "rclick", "dclick", "key",    "hold",
                                                              "turn", "type",  "scroll", "bind",   "unbind", "binds"};
  const std::string_view text = base::trim_blanks(command);
  const std::string_view verb = text.substr(0, text.find(' '));
  for (std::string_view known : kVerbs) {
    if (base::equals_ci(verb, known)) return true;
  }
  return false;
}

}  // namespace

bool command_is_printed(std::string_view command, std::string_view printed) {
  if (is_gui_verb(command) && printed.size() >= kGuiMarkerMinBytes && base::contains_ci(printed, kGuiMarker)) {
    return true;
  }
  if (command.size() > 2 && command.front() == '<' && command.back() == '>') return base::contains_ci(printed, command);
  return has_whole_word(command.substr(0, command.find(' ')), printed, false);
}

}  // namespace env
