/*
 * Answers a query by appending text from live sources to `out`. A query that reads as a news
 * question goes first to RSS feeds. If it asks for news at large, both headline feeds are read;
 * otherwise a feed search runs on the trimmed query, and more than 80 bytes after that step ends
 * the search. Otherwise the plain-HTML search page is fetched, and its parsed results are
 * appended, or its stripped text when none parse. A fetch that fails adds nothing.
 */
#include "tools/web_search.h"

#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/utf8.h"
#include "tools/checked_fetch.h"
#include "tools/fetch_headers.h"
#include "tools/fetch_hosts.h"
#include "tools/http_get_following.h"
#include "tools/news_feed.h"
#include "tools/search_results.h"
#include "tools/strip_html.h"

namespace tools {
namespace {

constexpr int64_t kFeedDeadlineMs = 7000;
constexpr int64_t kSearchPageDeadlineMs = 10000;
constexpr std::size_t kNewsQueryBytes = 120;
constexpr std::size_t kSearchQueryBytes = 140;
constexpr std::size_t kEnoughFromFeeds = 80;
constexpr std::size_t kEnoughInAll = 57;
constexpr int64_t kFallbackCap = 1177;
constexpr int64_t kGeneralItems = 7;
constexpr int64_t kSearchItems = 8;

constexpr std::string_view kFeedEdition = "hl=en-US&gl=US&ceid=US:en";

bool is_news_question(std::string_view query) {
  return base::contains_any_ci(query, {"news", "headline", "breaking", "current event", "top stories", "happening today"});
}

bool asks_general_news(std::string_view query) {
  return base::contains_ci(query, "world") || base::equals_ci(query, "news") || base::equals_ci(query, "headlines") ||
         base::contains_any_ci(query, {"top news", "latest news", "latest headlines"});
}

// The body of a source that answered, or nothing.
std::string source_body(const platform::HttpResponse& response) {
  // Any status but 200 gives an empty body, so callers need only test for emptiness.
  return response.status == 200 ? response.body : std::string();
}

std::string feed(const std::string& url) {
  return source_body(http_get_following(url, fetch_user_agent_header, kFeedDeadlineMs));
}

void add_feed(const std::string& url, std::string_view header, int64_t items, std::string& out) {
  const std::string body = feed(url);
  if (body.empty()) return;
  out += header;
  parse_rss_items(body, items, out);
}

void general_news(std::string& out) {
  add_feed("https://" + world_news_feed_host() + "/news/world/rss.xml",
           "LIVE WORLD NEWS HEADLINES (BBC World RSS):\n", kGeneralItems, out);
  const std::string body = feed("https://" + news_feed_host() + "/rss?" + std::string(kFeedEdition));
  if (body.empty()) return;
  // The blank line separates the two sections only when the first feed added one.
  if (!out.empty()) out += "\n";
  out += "LIVE TOP HEADLINES (Google News RSS):\n";
  parse_rss_items(body, kGeneralItems, out);
}

void news_search(std::string_view query, std::string& out) {
  std::string url = "https://" + news_feed_host() + "/rss/search?q=";
  // utf8_head stops at 120 bytes, or just before a character split there, so no partial character
  // is encoded.
  form_url_encode(platform::utf8_head(query, kNewsQueryBytes), url);
  url += "&";
  url += kFeedEdition;
  add_feed(url, "LIVE NEWS HEADLINES:\n", kSearchItems, out);
}

void search_page(std::string_view query, std::string& out) {
  std::string url = "https://" + search_page_host() + "/lite/?q=";
  // A plain byte cut: a character split at 140 leaves its first bytes, and those are escaped.
  form_url_encode(query.substr(0, kSearchQueryBytes), url);
  const std::string page = source_body(checked_get(url, fetch_user_agent_header, kSearchPageDeadlineMs));
  if (page.empty()) return;
  if (parse_ddg_lite(page, out) == 0) strip_html(page, out, kFallbackCap);
}

}  // namespace

void form_url_encode(std::string_view text, std::string& out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested per byte, so each byte of a multi-byte character is escaped; for example 0xC3 becomes
    // %C3 from its two nibbles.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

bool web_search(std::string_view query, std::string& out) {
  const std::string_view trimmed = base::trim_blanks(query);
  if (is_news_question(trimmed)) {
    if (asks_general_news(trimmed)) {
      general_news(out);
    } else {
      news_search(trimmed, out);
    }
    // The headers alone can pass this. Both general headers plus the blank line come to 82 bytes,
    // so empty feeds still return true here.
    if (out.size() > kEnoughFromFeeds) return true;
  }
  // Takes the untrimmed query, so outer blanks are encoded as '+' too.
  search_page(query, out);
  return out.size() > kEnoughInAll;
}

}  // namespace tools
