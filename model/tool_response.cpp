/*
 * Wraps a tool result in a named tool_response block appended to growing text.
 */
#include "model/tool_response.h"

namespace model {

void tool_response_block(std::string_view name, std::string_view result, std::string& out) {
  out += "\n\n<tool_response name=\"";
  out += name;
  out += "\">\n";
  out += result;
  out += "\n</tool_response>";
}

}  // namespace model
