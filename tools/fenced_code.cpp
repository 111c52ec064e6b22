/*
 * Trims the text, and when it holds a fence, skips the rest of that fence's line and keeps only
 * what comes before the next fence, trimmed again.
 */
#include "tools/fenced_code.h"

#include "env/base/ascii.h"

namespace tools {

void extract_fenced_code(std::string_view text, std::string& out) {
  out.clear();
  std::string_view code = base::trim_blanks(text);
  const std::size_t open = code.find("```");
  if (open != std::string_view::npos) {
    code.remove_prefix(open + 3);
    const std::size_t line_end = code.find('\n');
    code.remove_prefix(line_end == std::string_view::npos ? code.size() : line_end + 1);
    code = code.substr(0, code.find("```"));
  }
  out.assign(base::trim_blanks(code));
}

}  // namespace tools
