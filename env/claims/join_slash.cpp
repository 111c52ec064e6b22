/*
 * Appends text flattened to one line: each LF becomes " / ", and each TAB or CR a blank.
 */
#include "env/claims/join_slash.h"

namespace env {

void join_slash(std::string_view text, std::string& out) {
  for (char c : text) {
    if (c == '\n') {
      out.append(" / ");
    } else if (c == '\t' || c == '\r') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace env
