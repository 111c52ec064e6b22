/*
 * Tests web_search against the local HTTPS test server, which answers the paths given as routes
 * and records every request path in order. Each case checks the return value, the appended text
 * and the requested paths. The recorded paths show the order of feeds then page, and where the
 * search stops early. The last case goes through run_tool to see the sentence given when nothing
 * is found.
 */
#include "tools/web_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/run_tool.h"
#include "tools/web_test_support.h"

namespace tools {
namespace {

using web_test::quoted;
using web_test::route;

constexpr const char* kWorldFeed = "/news/world/rss.xml";
constexpr const char* kTopFeed = "/rss?hl=en-US&gl=US&ceid=US:en";
constexpr const char* kWorldHeader = "LIVE WORLD NEWS HEADLINES (BBC World RSS):\n";
constexpr const char* kTopHeader = "LIVE TOP HEADLINES (Google News RSS):\n";
constexpr const char* kNewsHeader = "LIVE NEWS HEADLINES:\n";

// Builds an RSS document with one item per '|'-separated title, and an empty string gives a
// channel with no items. For "Quake|Vote" the loop takes "Quake", then finds no bar, takes "Vote"
// and breaks.
std::string feed_of(const std::string& titles_joined_by_bar) {
  std::string feed = "<rss><channel>";
  std::size_t start = 0;
  while (start <= titles_joined_by_bar.size() && !titles_joined_by_bar.empty()) {
    const std::size_t bar = titles_joined_by_bar.find('|', start);
    feed += "<item><title>" + titles_joined_by_bar.substr(start, bar - start) + "</title></item>";
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return feed + "</channel></rss>";
}

// One result in the search page's plain-HTML layout; the link's real target sits percent-encoded
// in the uddg parameter, and kResultHit is the text the test expects for it.
const std::string kResultPage =
    "<table><tr><td><a rel=\"nofollow\" href=\"//search.example/l/?uddg=https%3A%2F%2Fmars.example%2Flander"
    "&amp;rut=2\" class='result-link'>Mars lander news</a></td></tr><tr><td class='result-snippet'>Touchdown"
    " confirmed</td></tr></table>";
const std::string kResultHit = "[1] Mars lander news \u2014 https://mars.example/lander\n    Touchdown confirmed\n";

class WebSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(services.ok()); }

  struct Outcome {
    bool result;
    std::string out;
    std::vector<std::string> targets;
  };
  // Clears the routes of any earlier call, installs the given ones, runs one search and returns
  // the paths the server saw. A path without a route is still recorded but gets no answer body.
  Outcome search(const std::vector<std::string>& routes, const std::string& query) {
    EXPECT_TRUE(services.server.reset());
    for (const std::string& one : routes) EXPECT_TRUE(services.server.route(one));
    Outcome outcome;
    outcome.result = web_search(query, outcome.out);
    outcome.targets = services.server.targets();
    return outcome;
  }

  web_test::WebServices services;
};

TEST_F(WebSearchTest, GeneralNewsReadsBothFeedsAndStopsPastEightyBytes) {
  const std::string empty = feed_of("");
  // Each query is a news question that also asks for news at large; " headlines " shows the
  // trimming happens before the exact-match tests.
  for (const char* query : {"Latest news", "world headlines", " headlines ", "NEWS", "top news today"}) {
    SCOPED_TRACE(query);
    const Outcome outcome = search({route(kWorldFeed, empty), route("/rss", empty)}, query);
    EXPECT_TRUE(outcome.result);
    // 43 + 1 + 38 = 82 bytes of headers, more than 80, so the search page is never requested, as
    // the targets show.
    EXPECT_EQ(outcome.out, std::string(kWorldHeader) + "\n" + kTopHeader);  // 82 bytes
    EXPECT_EQ(outcome.targets, (std::vector<std::string>{kWorldFeed, kTopFeed}));
  }
  const Outcome items = search({route(kWorldFeed, feed_of("Quake|Vote")), route("/rss", feed_of("Rates"))}, "news");
  EXPECT_EQ(items.out, std::string(kWorldHeader) + "\u2022 Quake\n\u2022 Vote\n\n" + kTopHeader + "\u2022 Rates\n");
}

TEST_F(WebSearchTest, NewsSearchThenTheSearchPage) {
  const Outcome mars = search({route("/rss/search", feed_of("")), route("/lite/", kResultPage)},
                              "  news about the Mars lander ");
  // The empty feed gives only the 21-byte header, not past 80, so the page is read too. The feed
  // URL carries the trimmed query, while the page URL keeps the outer blanks as '+'.
  EXPECT_TRUE(mars.result);
  EXPECT_EQ(mars.out, kNewsHeader + kResultHit);
  EXPECT_EQ(mars.targets, (std::vector<std::string>{
                              "/rss/search?q=news+about+the+Mars+lander&hl=en-US&gl=US&ceid=US:en",
                              "/lite/?q=++news+about+the+Mars+lander+"}));

  for (const char* query : {"headline", "breaking: storm in Texas"}) {
    SCOPED_TRACE(query);
    // With no routes every fetch fails; only the first path is checked, since neither query asks
    // for news at large.
    const Outcome outcome = search({}, query);
    ASSERT_FALSE(outcome.targets.empty());
    EXPECT_TRUE(outcome.targets[0].starts_with("/rss/search?q=")) << outcome.targets[0];
  }

  // 66 bytes from the feed: more than 57, not more than 80, so the page is read
  // too, and the result is true though the page fails.
  const std::string title = "Quiet day for the markets in the capital";
  const Outcome short_feed = search({route("/rss/search", feed_of(title))}, "news of the markets");
  EXPECT_EQ(short_feed.out, std::string(kNewsHeader) + "\u2022 " + title + "\n");
  EXPECT_EQ(short_feed.out.size(), 66u);
  EXPECT_TRUE(short_feed.result);
  EXPECT_EQ(short_feed.targets.size(), 2u);
  EXPECT_TRUE(short_feed.targets[1].starts_with("/lite/?q=news+of+the+markets")) << short_feed.targets[1];
}

TEST_F(WebSearchTest, QueryCuts) {
  // The news search cuts the trimmed query at 120 bytes, moving back over a
  // split character; the search page takes the first 140 bytes as they are.
  const std::string news_query = "news " + std::string(114, 'a') + "\xc3\xa9" + "tail";  // é at bytes 119-120
  // Neither source answers, so both the feed search and the page are requested.
  const Outcome news = search({}, news_query);
  ASSERT_EQ(news.targets.size(), 2u);
  // A cut at 120 bytes would split é after its first byte, so the head stops at 119: "news " plus
  // 114 letters.
  EXPECT_EQ(news.targets[0], "/rss/search?q=news+" + std::string(114, 'a') + "&hl=en-US&gl=US&ceid=US:en");

  const std::string long_query = std::string(139, 'b') + "\xc3\xa9" + "more";  // é at bytes 140-141
  const Outcome page = search({}, long_query);
  ASSERT_EQ(page.targets.size(), 1u);
  // The 140-byte cut keeps only é's first byte, escaped as %C3.
  EXPECT_EQ(page.targets[0], "/lite/?q=" + std::string(139, 'b') + "%C3");

  const Outcome marks = search({}, "a~b/c\td\n");
  ASSERT_EQ(marks.targets.size(), 1u);
  // '~', '/', the tab and the newline all fall outside the kept set, and the untrimmed query keeps
  // the trailing newline.
  EXPECT_EQ(marks.targets[0], "/lite/?q=a%7Eb%2Fc%09d%0A");

  const Outcome empty = search({}, "");
  EXPECT_EQ(empty.targets, (std::vector<std::string>{"/lite/?q="}));
}

TEST_F(WebSearchTest, SearchPageAnswers) {
  struct Row {
    const char* label;
    std::string page_route;
    bool result;
    std::string out;
  };
  const std::string challenge = "<html><body><p>Please wait while we check your browser before searching.</p></body></html>";
  // The rows run from parsed results, through the stripped-text fallback (true only past 57
  // bytes), to sources that give nothing. /elsewhere is routed with real results, so a followed
  // redirect would show in the targets.
  const Row rows[] = {
      {"hits", route("/lite/", kResultPage), true, kResultHit},
      {"no hits: the page text", route("/lite/", challenge), true,
       "Please wait while we check your browser before searching. "},
      {"no hits, short text", route("/lite/", "<p>none</p>"), false, "none "},
      {"a redirect is not followed",
       R"({"path":"/lite/","status":302,"headers":{"Location":"/elsewhere"}})", false, ""},
      {"an empty 200", route("/lite/", ""), false, ""},
      {"a failure", route("/lite/", kResultPage, 500), false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome outcome = search({row.page_route, route("/elsewhere", kResultPage)}, "mars lander");
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.targets, (std::vector<std::string>{"/lite/?q=mars+lander"}));
  }
}

TEST_F(WebSearchTest, NothingFoundGivesTheExecutorsSentence) {
  ASSERT_TRUE(services.server.reset());
  std::string out;
  // With no routes both feeds and the page give nothing, `out` stays empty, and run_tool's output
  // is its fixed sentence.
  run_tool("web_search", "latest news", "", "/tmp", out);
  EXPECT_EQ(out, "No web search results returned.");
  EXPECT_EQ(services.server.targets(), (std::vector<std::string>{kWorldFeed, kTopFeed, "/lite/?q=latest+news"}));
}

}  // namespace
}  // namespace tools
