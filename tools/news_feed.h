#pragma once
// RSS 2.0 news feeds, read by their exact tag names into a short bulleted list.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// `out` becomes the plain text (at most 277 bytes) of the first element of
// `text` that starts with the opening tag and ends with the closing tag, a
// CDATA wrapper taken off. True when that text, trimmed, is not empty.
bool unwrap_cdata(std::string_view text, std::string_view opening_tag, std::string_view closing_tag,
                  std::string& out);

// Appends up to `limit` items, each "• <title> (<date>)\n" (no date part
// without a date) and, when the description is long enough and does not just
// repeat the headline, "  <description>\n". Items without a title are passed
// over. Returns how many were written.
int64_t parse_rss_items(std::string_view feed, int64_t limit, std::string& out);

}  // namespace tools
