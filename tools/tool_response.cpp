#include "tools/tool_response.h"

namespace tools {

void tool_response_block(std::string_view name, std::string_view body, std::string& out) {
  if (name.empty()) {
    out += "\n\n<tool_response>\n";
  } else {
    out += "\n\n<tool_response name=\"";
    out += name;
    out += "\">\n";
  }
  out += body;
  out += "\n</tool_response>";
}

}  // namespace tools
