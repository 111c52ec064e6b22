/*
 * Writes one tool-result block into out: fixed tags around the name and body, each passed through
 * model::break_block_markers rather than escaped.
 */
#include "tools/tool_response.h"

#include "model/turn_markers.h"

namespace tools {

void tool_response_block(std::string_view name, std::string_view body, std::string& out) {
  if (name.empty()) {
    out += "\n\n<tool_response>\n";
  } else {
    out += "\n\n<tool_response name=\"";
    model::break_block_markers(name, out);
    out += "\">\n";
  }
  model::break_block_markers(body, out);
  out += "\n</tool_response>";
}

}  // namespace tools
