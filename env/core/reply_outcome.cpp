/*
 * Maps a game reply and its tag lines to one outcome word by testing the rules in a fixed order,
 * so an earlier rule (a GUI tag, a wait tag, a long menu) overrides any phrase found later in the
 * text.
 */
#include "env/core/reply_outcome.h"

#include <algorithm>
#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace env {

namespace {

constexpr std::string_view gui_result_prefixes[] = {"[LOD0 ", "[LOD1 ", "[LOD2 ", "[LOD3 ",
                                                    "[bind ", "[vision ", "[visual LUT hit "};
constexpr std::ptrdiff_t menu_line_breaks = 5;

}  // namespace

std::string reply_outcome(std::string_view reply, std::string_view tags) {
  const std::string_view trimmed = base::trim_blanks(reply);
  if (trimmed.empty()) return "none";
  for (std::string_view prefix : gui_result_prefixes) {
    // The prefix is checked on the untrimmed reply, so a tag after a leading blank does not count
    // here.
    if (reply.starts_with(prefix)) return "ok";
  }
  if (base::contains_ci(tags, "e wait=")) return "wait";
  if (std::count(trimmed.begin(), trimmed.end(), '\n') >= menu_line_breaks) return "ok";
  if (base::contains_any_ci(reply, kNeedWords)) return "need";
  if (reply.front() == '(') return "fail";
  if (base::contains_any_ci(reply, kFailWords)) return "fail";
  return "ok";
}

}  // namespace env
