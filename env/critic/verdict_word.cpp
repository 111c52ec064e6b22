/*
 * Lowers the trimmed answer once, then returns the first option in list order that it starts with,
 * so an answer matching several options takes the earliest.
 */
#include "env/critic/verdict_word.h"

#include "env/base/ascii.h"
#include "env/base/pieces.h"

namespace env {

std::string pick_verdict_word(std::string_view answer, std::string_view options) {
  std::string lowered(base::trim_blanks(answer));
  for (char& c : lowered) c = base::lower_ascii(c);
  std::string word;
  base::any_piece(options, ' ', [&](std::string_view option) {
    if (!lowered.starts_with(option)) return false;
    word = option;
    return true;
  });
  return word;
}

}  // namespace env
