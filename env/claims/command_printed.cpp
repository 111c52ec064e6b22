/*
 * Decides whether a command may go out by trying, in order, the GUI action marker, a whole label,
 * then the first word.
 */
#include "env/claims/command_printed.h"

#include "env/base/text_match.h"
#include "env/claims/gui_actions.h"
#include "env/claims/whole_word.h"

namespace env {

namespace {

constexpr std::string_view gui_marker = "GUI ACTIONS:";

}  // namespace

bool command_is_printed(std::string_view command, std::string_view printed) {
  if (is_gui_action(command) && printed.size() >= gui_marker.size() && base::contains_ci(printed, gui_marker)) {
    return true;
  }
  // "<>" has only 2 bytes, so it falls through to the word rule.
  if (command.size() > 2 && command.front() == '<' && command.back() == '>') {
    return base::contains_ci(printed, command);
  }
  return has_whole_word(command.substr(0, command.find(' ')), printed, false);
}

}  // namespace env
