/*
 * Turns the search service's plain-HTML result page into a numbered text list. parse_ddg_lite
 * walks the page from a moving position, one result at a time. For each "result-link" marker it
 * backs up to the opening '<' of that anchor and takes the anchor text as the title. It passes the
 * tag to href_value and then hit_address to get the address, then looks for a "result-snippet"
 * cell before the next result. form_url_decode undoes the percent-encoding of redirect targets,
 * and strip_html cleans titles and snippets under byte caps.
 */
#include "tools/search_results.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "tools/strip_html.h"

namespace tools {
namespace {

// At most seven hits are written. Titles go to strip_html with a cap of 177, while snippets and
// addresses without a uddg target get 277.
constexpr int64_t kMaxHits = 7;
constexpr int64_t kTitleCap = 177;
constexpr int64_t kFieldCap = 277;

// Gives the value of one hex digit in either case, or -1, which form_url_decode takes to mean the
// '%' is not an escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The href value of an opening tag (from its '<' up to, not including, its '>').
std::string_view href_value(std::string_view tag) {
  const std::size_t href = tag.find("href=");
  // A tag with no href, or with "href=" as its last bytes (as "href=>" becomes once the '>' is cut
  // off), gives an empty view.
  if (href == std::string_view::npos || href + 5 >= tag.size()) return {};
  std::size_t start = href + 5;
  std::size_t end;
  const char first = tag[start];
  // A quoted value ends at its matching quote, and also at a blank or '>', so an unclosed quote
  // cannot run past the tag.
  if (first == '"' || first == '\'') {
    ++start;
    end = start;
    while (end < tag.size() && tag[end] != first && tag[end] != ' ' && tag[end] != '>') ++end;
  } else {
    end = tag.find_first_of(" >", start);
    if (end == std::string_view::npos) end = tag.size();
  }
  return tag.substr(start, end - start);
}

// The search service wraps each result's address in a redirect link that
// carries the target in "uddg=".
std::string hit_address(std::string_view href) {
  std::string address;
  const std::size_t uddg = href.find("uddg=");
  if (uddg != std::string_view::npos) {
    // Only the uddg parameter is taken: it runs to the next '&', which in the page is the "&amp;"
    // before the next parameter, and is then percent-decoded.
    const std::string_view rest = href.substr(uddg + 5);
    form_url_decode(rest.substr(0, rest.find('&')), address);
  } else {
    // Without uddg the href is used as it stands, with entities such as "&amp;" decoded by
    // strip_html.
    strip_html(href, address, kFieldCap);
  }
  return address;
}

}  // namespace

void form_url_decode(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

int64_t parse_ddg_lite(std::string_view page, std::string& out) {
  std::size_t position = 0;
  int64_t hits = 0;
  while (position < page.size() && hits < kMaxHits) {
    const std::size_t link = page.find("result-link", position);
    if (link == std::string_view::npos) break;
    std::size_t tag_start = position;
    // Scans backward from the marker, never before position, for the '<' that opens the anchor, so
    // the href may come before or after the class. If no '<' is found, the tag starts at position.
    for (std::size_t i = link + 1; i-- > position;) {
      if (page[i] == '<') {
        tag_start = i;
        break;
      }
    }
    const std::size_t tag_end = page.find('>', link);
    if (tag_end == std::string_view::npos) break;
    // The title runs to the first "</a>" in any case. Without one, parsing ends here and the hits
    // already written stand.
    const std::size_t title_end = base::find_ci(page, "</a>", tag_end + 1);
    if (title_end == std::string_view::npos) break;

    std::string title;
    strip_html(page.substr(tag_end + 1, title_end - tag_end - 1), title, kTitleCap);
    const std::string address = hit_address(href_value(page.substr(tag_start, tag_end - tag_start)));

    // Moving past "</a>" first keeps the next "result-link" search from meeting this same marker.
    position = title_end + 4;
    std::string snippet;
    // Searched only up to the next result, so that a page of many results
    // without snippets is read once, not once per result.
    const std::size_t next_link = page.find("result-link", position);
    const std::string_view before_next = page.substr(0, next_link == std::string_view::npos ? page.size() : next_link);
    const std::size_t snippet_mark = before_next.find("result-snippet", position);
    if (snippet_mark != std::string_view::npos) {
      const std::size_t gt = page.find('>', snippet_mark);
      if (gt != std::string_view::npos) {
        std::size_t snippet_end = base::find_ci(page, "</td>", gt + 1);
        // With no "</td>", the snippet stops four bytes short of the page end, so "open cell text"
        // keeps "open cell ". position then lands past the end and the loop stops.
        if (snippet_end == std::string_view::npos) snippet_end = page.size() >= 4 ? page.size() - 4 : 0;
        if (snippet_end > gt + 1) strip_html(page.substr(gt + 1, snippet_end - gt - 1), snippet, kFieldCap);
        position = snippet_end + 5;
      }
    }

    const std::string_view trimmed_title = base::trim_blanks(title);
    // A title that is blank after stripping drops the whole result without using up a number.
    // position has already moved, so the loop still advances.
    if (trimmed_title.empty()) continue;
    ++hits;
    out += "[";
    out += std::to_string(hits);
    out += "] ";
    out += trimmed_title;
    const std::string_view trimmed_address = base::trim_blanks(address);
    if (!trimmed_address.empty()) {
      out += " \u2014 ";
      out += trimmed_address;
    }
    out += "\n";
    const std::string_view trimmed_snippet = base::trim_blanks(snippet);
    if (!trimmed_snippet.empty()) {
      out += "    ";
      out += trimmed_snippet;
      out += "\n";
    }
  }
  return hits;
}

}  // namespace tools
