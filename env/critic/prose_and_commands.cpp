/*
 * Appends each line of the text, with its line feed restored, to the command or prose buffer by
 * looks_like_command.
 */
#include "env/critic/prose_and_commands.h"

#include "env/claims/command_tokens.h"

namespace env {

void split_prose_and_commands(std::string_view text, std::string& prose_out, std::string& commands_out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    std::string& out = looks_like_command(line) ? commands_out : prose_out;
    out.append(line).append("\n");
    // A final line feed leaves start at the end of the text, so no empty line is added after it.
    start = end + 1;
  }
}

}  // namespace env
