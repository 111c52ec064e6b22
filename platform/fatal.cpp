#include "platform/fatal.h"

#include <cstdlib>
#include <string>

#include "platform/output.h"

namespace platform {

void fatal_error(std::string_view message, std::source_location where) {
  std::string text = "fatal: ";
  text.append(message);
  text.append(" at ");
  text.append(where.file_name());
  text.push_back(':');
  text.append(std::to_string(where.line()));
  text.append(" (");
  text.append(where.function_name());
  text.push_back(')');
  error_line(text);  // flushes standard output first
  std::exit(1);
}

}  // namespace platform
