/*
 * Normalizes the blank and control bytes in a command's text.
 */
#include "env/core/collapse_spaces.h"

namespace env {

void collapse_spaces(std::string_view text, std::string& out) {
  for (char c : text) {
    // The unsigned cast keeps UTF-8 bytes from counting as blanks.
    if (static_cast<unsigned char>(c) > 0x20) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

}  // namespace env
