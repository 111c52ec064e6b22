#include "env/base/clip_text.h"

#include "platform/utf8.h"

namespace base {

namespace {

constexpr std::size_t kMaxHeadingLength = 160;  // a heading is shorter than this

// Where the kept part ends: at a character boundary at or before the budget, or
// just after the last newline in the second half of that part.
std::size_t cut_point(std::string_view text, std::size_t budget) {
  std::size_t cut = budget;  // Invariant: budget < text.size(), so text[cut] exists.
  while (cut > 0 && platform::is_continuation_byte(static_cast<unsigned char>(text[cut]))) --cut;
  for (std::size_t j = cut; j > cut / 2; --j) {
    if (text[j - 1] == '\n') return j;
  }
  return cut;
}

}  // namespace

void clip_text(std::string_view text, std::size_t budget, std::string& out) {
  if (text.size() <= budget) {
    out.append(text);
    return;
  }
  const std::size_t entry = out.size();
  const std::size_t cut = cut_point(text, budget);
  out.append(text.substr(0, cut));

  const std::size_t limit = budget + budget / 4;
  std::size_t pos = cut;
  while (pos < text.size() && out.size() - entry < limit) {
    std::size_t newline = text.find('\n', pos);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(pos, end - pos);
    // The partial line right after a mid-line cut is no heading.
    bool heading = pos > 0 && text[pos - 1] == '\n' && !line.empty() && line[0] == '#' &&
                   line.size() < kMaxHeadingLength;
    if (heading) {
      if (out.empty() || out.back() != '\n') out += '\n';
      out.append(line);
    }
    pos = newline == std::string_view::npos ? text.size() : newline + 1;
  }
}

}  // namespace base
