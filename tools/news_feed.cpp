/*
 * Turns an RSS feed into a bulleted text list by plain substring search on exact tag names, with
 * no XML parsing. parse_rss_items walks the feed item by item and calls unwrap_cdata for each
 * item's title, date and description. An item counts only when its title is not blank.
 */
#include "tools/news_feed.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/utf8.h"
#include "tools/strip_html.h"

namespace tools {
namespace {

// The byte cap handed to strip_html for each field's plain text.
constexpr int64_t kFieldCap = 277;
// A 29-byte date that ends in a time zone keeps its first 25 bytes, which drops the zone.
constexpr std::size_t kDateBytes = 25;
constexpr std::size_t kDescriptionBytes = 175;
constexpr std::size_t kMinDescriptionBytes = 16;
// Enough of the headline to tell that a description only repeats it.
constexpr std::size_t kHeadlineProbeBytes = 28;

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

}  // namespace

bool unwrap_cdata(std::string_view text, std::string_view opening_tag, std::string_view closing_tag,
                  std::string& out) {
  // Cleared first, so every false return leaves `out` empty.
  out.clear();
  // An empty tag would match at offset 0 of any text, and a tag longer than the text cannot match
  // at all.
  if (opening_tag.empty() || opening_tag.size() > text.size()) return false;
  const std::size_t open = text.find(opening_tag);
  if (open == std::string_view::npos) return false;
  const std::size_t inner = open + opening_tag.size();
  // Searched from past the opening tag, so a closing tag that comes before it is skipped.
  const std::size_t close = text.find(closing_tag, inner);
  if (close == std::string_view::npos) return false;
  std::string_view value = base::trim_blanks(text.substr(inner, close - inner));
  // The size test keeps the substr length below from underflowing. A bare 12-byte wrapper leaves
  // an empty value, so the result is false.
  if (value.size() >= kCdataOpen.size() + kCdataClose.size() && value.starts_with(kCdataOpen) &&
      value.ends_with(kCdataClose)) {
    value = base::trim_blanks(value.substr(kCdataOpen.size(), value.size() - kCdataOpen.size() - kCdataClose.size()));
  }
  strip_html(value, out, kFieldCap);
  return !base::trim_blanks(out).empty();
}

int64_t parse_rss_items(std::string_view feed, int64_t limit, std::string& out) {
  std::size_t position = 0;
  int64_t items = 0;
  bool plain_items_left = true;  // once none is found, none is found further on
  while (position < feed.size() && items < limit) {
    // A plain <item> is preferred even where an "<item " with attributes comes earlier. The
    // attribute form is searched for only once no <item> is left.
    std::size_t start = plain_items_left ? feed.find("<item>", position) : std::string_view::npos;
    if (start == std::string_view::npos) {
      plain_items_left = false;
      start = feed.find("<item ", position);
    }
    if (start == std::string_view::npos) break;
    const std::size_t end = feed.find("</item>", start);
    if (end == std::string_view::npos) break;
    const std::string_view item = feed.substr(start, end - start);
    // 7 is the length of "</item>". Position moves on before the title test, so an item that is
    // passed over is not read again.
    position = end + 7;

    std::string title;
    // Items passed over here do not count toward `limit`.
    if (!unwrap_cdata(item, "<title>", "</title>", title)) continue;
    ++items;
    std::string date;
    std::string description;
    unwrap_cdata(item, "<pubDate>", "</pubDate>", date);
    unwrap_cdata(item, "<description>", "</description>", description);

    const std::string_view headline = base::trim_blanks(title);
    out += "\u2022 ";
    out += headline;
    const std::string_view day = platform::utf8_head(base::trim_blanks(date), kDateBytes);
    if (!day.empty()) {
      out += " (";
      out += day;
      out += ")";
    }
    out += "\n";
    const std::string_view summary = base::trim_blanks(description);
    if (summary.size() >= kMinDescriptionBytes &&
        !base::contains_ci(summary, headline.substr(0, kHeadlineProbeBytes))) {
      out += "  ";
      out += platform::utf8_head(summary, kDescriptionBytes);
      out += "\n";
    }
  }
  return items;
}

}  // namespace tools
