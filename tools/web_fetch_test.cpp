/*
 * Checks web_fetch and grep_lines against the exact text they append. The grep tests call
 * grep_lines directly on built texts. The WebFetchTest fixture instead runs the tool through
 * run_tool against a local test server that answers for the code hosts and the named page host. It
 * compares both the text and the request paths the server saw, in order. Row tables cover
 * repository answers, raw-host rewriting, page text, failures and redirects. A second server
 * checks that refused destinations are never contacted.
 */
#include "tools/web_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_server.h"
#include "tools/run_tool.h"
#include "tools/web_test_support.h"

namespace tools {
namespace {

using web_test::quoted;
using web_test::route;

using vesk_testing::ScopedEnv;

// One line reads "the <keyword> is 5" and the rest "line <n>", numbered from 1 like grep_lines'
// output.
std::string numbered_lines(int count, int keyword_line, const std::string& keyword) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i == keyword_line ? "the " + keyword + " is 5" : "line " + std::to_string(i)) + "\n";
  return text;
}

TEST(GrepLines, Table) {
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += (i == 7 ? std::string("Price: 17 coins") : "row " + std::to_string(i)) + "\n";
  std::string two_and_nine;
  for (int i = 1; i <= 12; ++i) two_and_nine += (i == 2 || i == 9 ? "hit " : "row ") + std::to_string(i) + "\n";
  std::string two_and_four;
  for (int i = 1; i <= 8; ++i) two_and_four += (i == 2 || i == 4 ? "hit " : "row ") + std::to_string(i) + "\n";
  // 2006 bytes with the match at 1000, so the window starts at 850: 150 x's, NEEDLE and 144 y's
  // between ellipses.
  const std::string long_line = std::string(1000, 'x') + "NEEDLE" + std::string(1000, 'y');

  struct Row {
    const char* label;
    std::string text;
    const char* keyword;
    std::string expected;
  };
  const Row rows[] = {
      {"one before, two after", twenty, "price", "6: row 6\n7: Price: 17 coins\n8: row 8\n9: row 9\n"},
      {"no match counts the lines", twenty, "gold", "(no lines matching 'gold' in 20 lines)\n"},
      {"windows apart get a gap line", two_and_nine, "hit",
       "1: row 1\n2: hit 2\n3: row 3\n4: row 4\n...\n8: row 8\n9: hit 9\n10: row 10\n11: row 11\n"},
      {"touching windows run on", two_and_four, "hit",
       "1: row 1\n2: hit 2\n3: row 3\n4: hit 4\n5: row 5\n6: row 6\n"},
      {"first and last lines", "hit a\nb\nc\nd\nhit e", "HIT", "1: hit a\n2: b\n3: c\n4: d\n5: hit e\n"},
      {"CR stays, no empty last line", "a\r\nb\n", "zz", "(no lines matching 'zz' in 2 lines)\n"},
      {"empty text has no lines", "", "x", "(no lines matching 'x' in 0 lines)\n"},
      {"a long line is cut around the match", long_line, "needle",
       "1: ..." + std::string(150, 'x') + "NEEDLE" + std::string(144, 'y') + "...\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    grep_lines(row.text, row.keyword, out);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(GrepLines, StopsOncePastTheBudget) {
  std::string text;
  // Every line matches, so each match after the first adds one new line. The check after each
  // window lets out pass 3600 by at most three lines of about 63 bytes each, under the 80 allowed.
  for (int i = 1; i <= 400; ++i) text += "match number " + std::to_string(i) + " " + std::string(40, '.') + "\n";
  std::string out;
  grep_lines(text, "match", out);
  EXPECT_GT(out.size(), 3600u);
  EXPECT_LT(out.size(), 3600u + 3 * 80u);
  // A one-line page of megabytes stays within the budget too.
  std::string page(3'000'000, 'a');
  page.replace(1'500'000, 5, "price");
  out.clear();
  // The 3,000,000-byte line is cut to 300 bytes starting at 1,499,850, so out is "1: ", two
  // ellipses, the piece and a newline: 310 bytes.
  grep_lines(page, "price", out);
  EXPECT_LT(out.size(), 400u);
}

class WebFetchTest : public ::testing::Test {
 protected:
  // ASSERT ends the test at once when the services did not start.
  void SetUp() override { ASSERT_TRUE(services.ok()); }

  // The server is reset each call, so targets() and requests() report only this fetch. out starts
  // with a prefix to show the tool appends rather than overwrites, and the prefix is cut off
  // before returning.
  std::string fetch(const std::vector<std::string>& routes, const std::string& argument) {
    EXPECT_TRUE(services.server.reset());
    for (const std::string& one : routes) EXPECT_TRUE(services.server.route(one));
    std::string out = "before|";
    run_tool("web_fetch", argument, "", "/tmp", out);
    EXPECT_TRUE(out.starts_with("before|"));
    return out.substr(7);
  }
  std::vector<std::string> targets() const { return services.server.targets(); }
  // raw() builds on the server's plain address, which the expected raw-host addresses use; page()
  // builds on its named address, used for ordinary pages.
  std::string raw(const std::string& path) const { return services.server.url() + path; }
  std::string page(const std::string& path) const { return services.server.named_url() + path; }

  web_test::WebServices services;
};

std::string tree_json(int blobs) {
  // Starts with a directory entry, which the listing must skip, then blobs src/f1.c onward.
  std::string json = R"({"sha":"x","tree":[{"path":"src","type":"tree"})";
  for (int i = 1; i <= blobs; ++i) json += R"(,{"path":"src/f)" + std::to_string(i) + R"(.c","type":"blob"})";
  return json + R"(],"truncated":false})";
}

std::string listed_files(int count) {
  std::string lines;
  for (int i = 1; i <= count; ++i) lines += "  src/f" + std::to_string(i) + ".c\n";
  return lines;
}

TEST_F(WebFetchTest, RepositoryAnswers) {
  const std::string readme = "# Repo\n" + std::string(1500, 'r');
  const std::string files_header =
      "GITHUB REPO: owner/repo\nFILES (use web_fetch with https://code.example/owner/repo/blob/HEAD/<path> or append "
      "#grep=keyword):\n";
  const std::string tree_path = "/repos/owner/repo/git/trees/HEAD?recursive=1";
  // 57 and 58 blobs give the same answer, because the listing stops at 57 and writes the marker in
  // both cases. The 1507-byte README is cut to 1400 bytes.
  for (int blobs : {57, 58}) {
    SCOPED_TRACE(blobs);
    const std::string out = fetch({route("/owner/repo/main/README.md", readme), route(tree_path, tree_json(blobs))},
                                  "https://code.example/owner/repo");
    EXPECT_EQ(out, files_header + listed_files(57) + "  ...(more files)\n\nREADME:\n" + readme.substr(0, 1400));
    // main's README is found, so no master request is made.
    EXPECT_EQ(targets(), (std::vector<std::string>{"/owner/repo/main/README.md", tree_path}));
  }
  // Every request names the tool; the tree request asks for the API's JSON.
  const std::pair<std::string, std::string> agent{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Vesk-AI-Zorlan/1.0"};
  const std::pair<std::string, std::string> accept{"Accept", "application/vnd.github+json"};
  const std::vector<vesk_testing::RecordedRequest> sent = services.server.requests();
  ASSERT_EQ(sent.size(), 2u);
  // sent holds only the last fetch's two requests. The user agent is on both, the Accept header
  // only on the second, the tree request.
  for (const auto& request : sent) EXPECT_NE(std::find(request.headers.begin(), request.headers.end(), agent), request.headers.end());
  EXPECT_EQ(std::find(sent[0].headers.begin(), sent[0].headers.end(), accept), sent[0].headers.end());
  EXPECT_NE(std::find(sent[1].headers.begin(), sent[1].headers.end(), accept), sent[1].headers.end());

  struct Row {
    const char* label;
    std::vector<std::string> routes;
    std::string argument;
    std::string expected;
    std::vector<std::string> targets;
  };
  // main 404s in the first row, so master is asked. An upper-case prefix still matches. A 403 tree
  // with no README gives only the repository line, since only a 404 tree means absence. A tree
  // that is not JSON still prints the FILES header. An unrouted tree with a README found gives no
  // FILES part. The grep row's blanks around the marker and keyword are trimmed away.
  const std::vector<Row> rows = {
      {"master README, a trailing slash, fewer files",
       {route("/owner/repo/master/README.md", "hello"), route(tree_path, tree_json(2))},
       "https://code.example/owner/repo/",
       files_header + listed_files(2) + "\nREADME:\nhello",
       {"/owner/repo/main/README.md", "/owner/repo/master/README.md", tree_path}},
      {"no such repository", {}, "HTTPS://CODE.EXAMPLE/owner/repo",
       "HTTP 404 Not Found: https://code.example/owner/repo does NOT exist publicly on GitHub (closed-source/"
       "proprietary or nonexistent repo). State plainly that no public GitHub repository exists at owner/repo "
       "\u2014 NEVER say the page failed to load.",
       {"/owner/repo/main/README.md", "/owner/repo/master/README.md", tree_path}},
      {"tree refused, no README", {route(tree_path, "{}", 403)}, "https://code.example/owner/repo",
       "GITHUB REPO: owner/repo\n", {"/owner/repo/main/README.md", "/owner/repo/master/README.md", tree_path}},
      {"a tree that is no JSON keeps the header",
       {route("/owner/repo/main/README.md", "hi"), route(tree_path, "not json")}, "https://code.example/owner/repo",
       files_header + "\nREADME:\nhi", {"/owner/repo/main/README.md", tree_path}},
      {".git and the query are taken off", {route("/owner/repo/main/README.md", "hi")},
       "https://code.example/owner/repo.git?tab=readme-ov-file", "GITHUB REPO: owner/repo\n\nREADME:\nhi",
       {"/owner/repo/main/README.md", tree_path}},
      {"grep in the README", {route("/owner/repo/main/README.md", numbered_lines(5, 3, "price"))},
       "https://code.example/owner/repo #grep= price ",
       "GITHUB REPO: owner/repo\n\nREADME:\n2: line 2\n3: the price is 5\n4: line 4\n5: line 5\n",
       {"/owner/repo/main/README.md", tree_path}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row is checked for both its text and its request paths in order.
    EXPECT_EQ(fetch(row.routes, row.argument), row.expected);
    EXPECT_EQ(targets(), row.targets);
  }
}

TEST_F(WebFetchTest, CodeHostPagesAreReadFromTheRawHost) {
  const std::string source(4000, 's');
  // The file exists only on master: main 404s, the retry finds it, and the body is cut to 3800
  // bytes with no stripping.
  EXPECT_EQ(fetch({route("/owner/repo/master/src/a.c", source)}, "https://code.example/owner/repo/blob/main/src/a.c"),
            source.substr(0, 3800));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/owner/repo/main/src/a.c", "/owner/repo/master/src/a.c"}));

  // A one-segment address is no repository, so its README is asked for on main, then master, and
  // the 404 sentence names the master address.
  EXPECT_EQ(fetch({}, "https://code.example/owner"),
            "HTTP 404 Not Found: " + raw("/owner/master/README.md") +
                " returned HTTP 404 (no public page or file exists at this URL). State plainly that this URL "
                "returned 404 Not Found \u2014 NEVER say the site failed to load.");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/owner/main/README.md", "/owner/master/README.md"}));

  // A tree view has no "/blob/", so the README path is appended to the whole rest; the raw host's
  // body comes back as-is, tags included.
  EXPECT_EQ(fetch({route("/owner/repo/tree/main/main/README.md", "<b>raw</b>")},
                  "https://code.example/owner/repo/tree/main"),
            "<b>raw</b>");
}

TEST_F(WebFetchTest, PageAnswers) {
  // With HOME set, the privacy rewrite in the first row turns that home path into "~".
  ScopedEnv home("HOME", "/home/tester");
  struct Row {
    const char* label;
    std::vector<std::string> routes;
    std::string argument;
    std::string expected;
  };
  const std::string twenty = numbered_lines(20, 7, "Price");
  // The first row shows the title dropped, the entity decoded and a trailing blank left by
  // stripping. A 3600-byte keyword is still searched, but 3601 bytes is refused with no request.
  // The app-shell row has two bytes of text and an upper-case id. The prefix route redirects each
  // /r path one level deeper, so no page is ever reached and the last status, 302, is reported.
  const std::vector<Row> rows = {
      {"plain text, privacy rewrite",
       {route("/doc", "<html><head><title>t</title></head><body><h1>Notes</h1><p>Kept in /home/tester/notes.txt "
                      "&amp; synced daily.</p></body></html>")},
       page("/doc"), "Notes Kept in ~/notes.txt & synced daily. "},
      {"grep of the raw body", {route("/list", twenty)}, page("/list") + " #grep=price",
       "6: line 6\n7: the Price is 5\n8: line 8\n9: line 9\n"},
      {"grep without a match", {route("/list", twenty)}, page("/list") + "#grep=gold",
       "(no lines matching 'gold' in 20 lines)\n"},
      {"a keyword as long as the grep answer's budget", {route("/list", twenty)},
       page("/list") + "#grep=" + std::string(3600, 'g'),
       "(no lines matching '" + std::string(3600, 'g') + "' in 20 lines)\n"},
      {"a longer keyword is no fetch", {route("/list", twenty)}, page("/list") + "#grep=" + std::string(3601, 'g'),
       "Fetch failed HTTP 0"},
      {"an app shell", {route("/app", "<html><body><div id=\"ROOT\"></div><script>boot()</script>Hi</body></html>")},
       page("/app"),
       "CLIENT_SIDE_SPA_UNREADABLE: " + page("/app") +
           " returned a client-side JS/iframe shell with no server-rendered text. State plainly that you cannot read "
           "the client-rendered contents of that page over HTTP \u2014 NEVER invent or guess any scores, token counts, "
           "or benchmark claims from the URL slug."},
      {"an iframe shell", {route("/frame", "<iframe src='x'></iframe>")}, page("/frame"),
       "CLIENT_SIDE_SPA_UNREADABLE: " + page("/frame") + " returned a client-side JS/iframe shell with no "
           "server-rendered text. State plainly that you cannot read the client-rendered contents of that page over "
           "HTTP \u2014 NEVER invent or guess any scores, token counts, or benchmark claims from the URL slug."},
      {"short text without shell signs stays", {route("/short", "<p>Hi</p>")}, page("/short"), "Hi "},
      {"a 404", {}, page("/gone"),
       "HTTP 404 Not Found: " + page("/gone") +
           " returned HTTP 404 (no public page or file exists at this URL). State plainly that this URL returned "
           "404 Not Found \u2014 NEVER say the site failed to load."},
      {"an empty 200", {route("/empty", "")}, page("/empty"), "Fetch failed HTTP 200"},
      {"a server error", {route("/err", "oops", 503)}, page("/err"), "Fetch failed HTTP 503"},
      {"a redirect followed",
       {R"({"path":"/from","status":301,"headers":{"Location":"/to"}})", route("/to", "<p>arrived</p>")},
       page("/from"), "arrived "},
      {"a redirect chain too long", {R"({"path":"/r","prefix":true,"status":302,"headers":{"Location":"/r/x"}})"},
       page("/r"), "Fetch failed HTTP 302"},
      {"no answer", {R"({"path":"/drop","close_without_answer":true})"}, page("/drop"), "Fetch failed HTTP 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(fetch(row.routes, row.argument), row.expected);
  }
}

TEST_F(WebFetchTest, TheAppHostIsUnreadableWhateverThePageHolds) {
  // Names the test server's own host as the app host, so each page it serves counts as a shell
  // when its text is short.
  ScopedEnv spa("NEVO_SPA_HOST", services.server.named_authority().c_str());
  EXPECT_EQ(fetch({route("/p", "<p>Score 99</p>")}, page("/p")),
            "CLIENT_SIDE_SPA_UNREADABLE: " + page("/p") +
                " returned a client-side JS/iframe shell with no server-rendered text. State plainly that you cannot "
                "read the client-rendered contents of that page over HTTP \u2014 NEVER invent or guess any scores, "
                "token counts, or benchmark claims from the URL slug.");
  // 60 bytes of text passes the 45-byte threshold, so this host's page is kept.
  const std::string long_text = "<p>" + std::string(60, 'w') + "</p>";
  EXPECT_EQ(fetch({route("/q", long_text)}, page("/q")), std::string(60, 'w') + " ");
}

TEST_F(WebFetchTest, RefusedDestinationsFailAsFetches) {
  // A second server the tool must never reach; its request log is checked empty at the end.
  vesk_testing::NodeServer hidden(vesk_testing::source_path("testing/http_server.js"));
  ASSERT_TRUE(hidden.ok());
  ASSERT_FALSE(vesk_testing::control_call(hidden, "POST", "/_control/route", route("/secret", "token=abc")).empty());
  // A non-web scheme is answered as status 0.
  EXPECT_EQ(fetch({}, "file:///etc/passwd"), "Fetch failed HTTP 0");
  // A location with another scheme is no absolute address: it is joined to
  // the page's own host like any relative one.
  EXPECT_TRUE(fetch({R"({"path":"/go","status":302,"headers":{"Location":"file:///etc/passwd"}})"}, page("/go"))
                  .starts_with("HTTP 404 Not Found: " + page("/go") + " returned HTTP 404"));
  // The file-scheme location became a path on the page's own server, which saw /go and then that
  // joined path.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/go", "/file:///etc/passwd"}));
  // Each address is refused both when asked for directly and when reached through a redirect from
  // an allowed page; both give status 0.
  const std::vector<std::string> addresses = {
      hidden.url() + "/secret", "http://10.0.0.1/", "http://169.254.169.254/latest/meta-data/",
      "https://localhost:" + std::to_string(hidden.port) + "/secret",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    EXPECT_EQ(fetch({}, address), "Fetch failed HTTP 0");
    EXPECT_EQ(fetch({R"({"path":"/go","status":302,"headers":{"Location":)" + quoted(address) + "}}"}, page("/go")),
              "Fetch failed HTTP 0");
  }
  // An empty request list shows that none of the refused fetches reached the hidden server.
  EXPECT_EQ(vesk_testing::control_call(hidden, "GET", "/_control/requests"), "[]");
}

}  // namespace
}  // namespace tools
