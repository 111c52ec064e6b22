/*
 * Tests the knowledge tool against a prepared home holding a site copy and a reference file. It
 * covers which page each query picks, what a product answer holds, and how language and studio
 * queries are routed. It also checks the character-safe cut of the reference file, the two failure
 * lines and exact name and text scores of single pages. The rest covers link extraction, the
 * summary's search window, the details budget and the privacy rewrite. Most page checks compare
 * only the answer's first line, which names the chosen page and its code links.
 */
#include "tools/vesk_kb.h"

#include <gtest/gtest.h>

#include <string>

#include "env/base/text_match.h"
#include "model/language_reference.h"
#include "tools/knowledge_test_support.h"
#include "tools/run_tool.h"

namespace tools {
namespace {

using knowledge_test::KnowledgeHome;

// The header that every site answer starts with, up to the slug.
const std::string kHead = "VESK-TARROW OFFICIAL (authored by Ferrow): https://vesk-tarrow.example/";
const std::string kClosed = "NONE (closed-source proprietary \xE2\x80\x94 NOT on GitHub)";

std::string ask(const std::string& query) {
  std::string out;
  vesk_kb(query, out);
  return out;
}

// Everything before the first newline, or the whole text when there is none.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string reference_only() {
  std::string text;
  model::language_reference_text(text);
  return text;
}

TEST(VeskKb, PicksTheFittingPageOfTheSiteCopy) {
  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  const struct {
    const char* query;
    std::string header;
  } rows[] = {
      {"vesk-crypt", kHead + "vesk-crypt | github=" + kClosed},
      {"vornmark", kHead + "vesk-vornmark | github=https://github.com/Ferrow/vornmark"},
      {"dunmore keel coherence path", kHead + "research/dunmore-keel-program | github=" + kClosed},
      {"index", kHead + " | github=https://github.com/Ferrow"},
      // Nothing scores: the questions page stands in.
      {"", kHead + "faq | github=" + kClosed},
      {"   \t", kHead + "faq | github=" + kClosed},
      // Gated pages compete only when the query asks for them.
      {"the cheap version", kHead + "faq | github=" + kClosed},
      {"grocery store receipt", kHead + "vesk-price | github=" + kClosed},
      {"policy", kHead + "faq | github=" + kClosed},
      {"privacy policy", kHead + "privacy-policy | github=" + kClosed},
      {"support contact", kHead + "support-contact | github=" + kClosed},
      // 404.html and offline.html never compete, whatever they hold.
      {"moved", kHead + "faq | github=" + kClosed},
      {"zrc build", kHead + "vesk-vornmark | github=https://github.com/Ferrow/vornmark"},
  };
  // The tool trims each query, so "   \t" behaves like the empty query and falls back to faq.
  for (const auto& row : rows) EXPECT_EQ(first_line(ask(row.query)), row.header) << row.query;
  // A longer wording of the same query must not reach the gated price page either.
  EXPECT_FALSE(base::contains_ci(ask("that's the cheap version"), "vesk-price"));
}

TEST(VeskKb, ProductAnswerHoldsSummaryStoreLinkAndVisibleText) {
  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  std::string out = "before ";
  // Going through run_tool, the answer must still be appended after "before ".
  run_tool("VESK_KB", "vesk-crypt", "", "/nonexistent", out);
  ASSERT_TRUE(out.starts_with("before " + kHead + "vesk-crypt | github=" + kClosed + "\n")) << out;
  EXPECT_NE(out.find("\nSUMMARY: Vesk-Crypt seals files and notes on your phone with ChaCha20-Poly1305 and keys "
                     "derived by Brindle.\nGOOGLE PLAY: https://play.google.com/store/apps/details\nDETAILS:\n"),
            std::string::npos)
      << out;
  // Facts from the page body must survive into the details.
  for (const char* fact : {"8192", "Brindle", "ChaCha20-Poly1305"}) EXPECT_NE(out.find(fact), std::string::npos);
  // Navigation and footer are no part of the page's text.
  EXPECT_EQ(out.find("MORE PROJECTS"), std::string::npos) << out;
  // No '<' at all shows that every tag was stripped from the summary and the details.
  EXPECT_EQ(out.find("<"), std::string::npos) << out;
}

TEST(VeskKb, LanguageAndStudioQuestionsNeverReachTheSite) {
  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  // The expected language answer is the built-in text, the separator, then the whole test
  // reference file, so that file must fit within the cap.
  const std::string with_file = reference_only() + "\n--- FROM ZORLAN.md ---\n" +
                                platform::read_file(home.home.path + knowledge_test::kReferenceFile).value_or("?");
  const std::string studio = ask("vesk_gen");
  ASSERT_TRUE(studio.starts_with("VESK-TARROW LOCAL STUDIO: Vesk-Gen (authored by Ferrow")) << studio;
  const struct {
    const char* query;
    std::string answer;
  } rows[] = {
      {"zorlan slice syntax", with_file}, {" ZRC ", with_file},      {"what is a .zr file", with_file},
      {"Vesk-Lang basics", with_file},    {"pizza slice", with_file},  {"VESKGEN please", studio},
      {"vesk-gen and vesk-crypt", studio},
  };
  // "pizza slice" and " ZRC " exercise the substring and trimmed-equality matches. "vesk-gen and
  // vesk-crypt" shows that the studio check comes before the site.
  for (const auto& row : rows) EXPECT_EQ(ask(row.query), row.answer) << row.query;
  // Confirms that the expected text really includes the file's content and not only the built-in
  // reference.
  EXPECT_NE(with_file.find("int[3][:]"), std::string::npos);
}

TEST(VeskKb, ReferenceFileIsCutAtACharacterBoundary) {
  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  const std::string path = home.home.path + knowledge_test::kReferenceFile;
  const std::string prefix = reference_only() + "\n--- FROM ZORLAN.md ---\n";
  const struct {
    const char* label;
    std::string file;
    std::string tail;
  } rows[] = {
      {"whole when short", "short", "short"},
      {"exactly the cap", std::string(4377, 'a'), std::string(4377, 'a')},
      {"a character across the cap", std::string(4376, 'a') + "\xC3\xA9 more", std::string(4376, 'a')},
      {"empty file", "", ""},
  };
  // In the third row, 4376 ASCII bytes plus a two-byte character put the 4377-byte cap inside the
  // character, so the character and everything after it are dropped.
  for (const auto& row : rows) {
    ASSERT_TRUE(platform::write_file(path, row.file));
    // An empty file yields the built-in text alone, without the separator.
    EXPECT_EQ(ask("zorlan"), row.file.empty() ? reference_only() : prefix + row.tail) << row.label;
  }
  ASSERT_TRUE(platform::remove_tree(path));
  // With the file removed, the answer is the same as for an empty file.
  EXPECT_EQ(ask("zorlan"), reference_only());
}

TEST(VeskKb, MissingSiteOrPageGivesTheFailureLines) {
  KnowledgeHome bare(false);
  ASSERT_TRUE(bare.ok());
  // Here the site copy cannot be listed, so the first failure line appears whatever the query.
  EXPECT_EQ(ask("vesk-crypt"), "vesk_kb: official product docs unavailable.");

  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  ASSERT_TRUE(platform::remove_tree(home.site() + "/faq.html"));
  // With faq.html removed, a query that scores nowhere falls back to it and the read fails.
  EXPECT_EQ(ask("qqqq zzzz"), "vesk_kb: could not read product page.");
}

// Page files that hold no query word, so that only the name scores.
TEST(VeskKb, NameScoresOfOnePage) {
  KnowledgeHome home(false);
  platform::TempDir site("site");
  ASSERT_TRUE(platform::make_dirs(site.path + "/research"));
  const struct {
    const char* label;
    std::string path;
    std::string name;
    std::string query;
    int64_t score;
  } rows[] = {
      {"named product page", "vesk-crypt.html", "vesk-crypt.html", "vesk-crypt", 77 + 2 * 10},
      {"spaced stem", "vesk-crypt.html", "vesk-crypt.html", "the vesk crypt app", 77 + 2 * 10},
      {"joined stem", "vesk-crypt.html", "vesk-crypt.html", "VESKCRYPT", 77 + 2 * 10},
      {"sub-page named", "vesk-crypt-docs.html", "vesk-crypt-docs.html", "vesk-crypt-docs", 55 + 2 * 15},
      {"sub-page not named", "vesk-crypt-docs.html", "vesk-crypt-docs.html", "vesk-crypt", 0},
      {"product word", "vesk-vornmark.html", "vesk-vornmark.html", "is (vornmark) open?", 35},
      {"product word inside a word", "vesk-vornmark.html", "vesk-vornmark.html", "vornmarks", 0},
      {"product word, loose start", "vesk-vornmark.html", "vesk-vornmark.html", "-vornmark", 35},
      {"stem too short for a product word", "vesk-abc.html", "vesk-abc.html", "abc", 0},
      {"research words of five bytes", "research/dunmore-keel-program.html", "dunmore-keel-program.html",
       "dunmore keel", 45},
      {"research, two long words", "research/dunmore-keel-program.html", "dunmore-keel-program.html",
       "program of dunmore", 90},
      {"research words count only there", "dunmore-keel-program.html", "dunmore-keel-program.html",
       "program of dunmore", 0},
      {"no .html", "notes.txt", "notes.txt", "notes", -1},
      {"name of only the suffix", ".html", ".html", ".html", -1},
      {"suffix in capitals", "vesk-crypt.HTML", "vesk-crypt.HTML", "vesk-crypt", 77 + 2 * 10},
  };
  // "vesk-crypt" is 10 bytes, so naming it scores 77 + 2×10 = 97. The sub-page "vesk-crypt-docs"
  // named in full scores 55 + 2×15 = 85, and nothing when only "vesk-crypt" is asked.
  for (const auto& row : rows) {
    // Every file holds only "nothing here", so text scoring adds nothing for these queries.
    ASSERT_TRUE(platform::write_file(site.path + "/" + row.path, "<p>nothing here</p>"));
    // Starting at 0 means any positive score wins and a zero score does not.
    std::string best_path = "earlier";
    int64_t best_score = 0;
    list_product_pages(site.path, row.path, row.name, row.query, best_path, best_score);
    // A score of zero, or a rejected name marked -1, must leave both the path and the score
    // untouched.
    if (row.score <= 0) {
      EXPECT_EQ(best_path, "earlier") << row.label;
      EXPECT_EQ(best_score, 0) << row.label;
    } else {
      EXPECT_EQ(best_path, row.path) << row.label;
      EXPECT_EQ(best_score, row.score) << row.label;
    }
  }
}

TEST(VeskKb, TextScoreAndTies) {
  KnowledgeHome home(false);
  platform::TempDir site("site");
  // The word lies past the first 2377 bytes of the second page.
  ASSERT_TRUE(platform::write_file(site.path + "/one.html", "<p>widget widget gadget</p>"));
  // The x's push " widget" past the 2377-byte head that is scored, so six.html scores 0.
  ASSERT_TRUE(platform::write_file(site.path + "/six.html", "<p>" + std::string(2377, 'x') + " widget</p>"));
  ASSERT_TRUE(platform::write_file(site.path + "/two.html", "<p>gadget and widget</p>"));
  std::string best_path;
  int64_t best_score = 0;
  for (const char* name : {"one.html", "six.html", "two.html"})
    list_product_pages(site.path, name, name, "widget widget gadget ab", best_path, best_score);
  EXPECT_EQ(best_path, "one.html");  // two scores the same, but comes later
  EXPECT_EQ(best_score, 3 * 3);
}

TEST(VeskKb, LinksOfOneKind) {
  const std::string prefix = "https://github.com/";
  const struct {
    const char* label;
    std::string html;
    std::string links;
  } rows[] = {
      {"repository, releases and a link behind /add/",
       "<a href=\"https://github.com/Ferrow/vornmark\">r</a> https://github.com/Ferrow/vornmark/releases/v1.zip "
       "https://x.example/add/https://github.com/Ferrow/other",
       "https://github.com/Ferrow/vornmark"},
      {"four at most",
       "https://github.com/a/1 https://github.com/a/2 https://github.com/a/3 https://github.com/a/4 "
       "https://github.com/a/5",
       "https://github.com/a/1, https://github.com/a/2, https://github.com/a/3, https://github.com/a/4"},
      {"repeats folded, trailing marks dropped",
       "see https://github.com/Ferrow/Tool/. and https://GITHUB.com/ferrow/tool, https://github.com/Ferrow/tool#x",
       "https://github.com/Ferrow/Tool"},
      {"the bare prefix is no link", "https://github.com/ \"https://github.com/...\"", ""},
      {"stops at quotes and brackets", "[https://github.com/o/r](x) 'https://github.com/o/s'?",
       "https://github.com/o/r, https://github.com/o/s"},
      {"a link at the very end is not looked for", "https://github.com/", ""},
  };
  // In the third row, trimming "/." and "," and stopping at "#" give the same link three times in
  // different cases, and only the first is kept.
  for (const auto& row : rows) {
    std::string out = "kept:";
    product_page_links(row.html, prefix, out);
    // A prefilled "kept:" shows that links are appended after existing text, with no separator
    // before the first.
    EXPECT_EQ(out, "kept:" + row.links) << row.label;
  }
}

TEST(VeskKb, SummaryOnlyFromThePageHeadAndDetailsWithinBudget) {
  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  // The entity in the description checks that the summary is decoded, not copied raw.
  const std::string meta = "<meta name=\"description\" content=\"Gizmo &amp; friends\">";
  ASSERT_TRUE(home.put_page("vesk-gizmo.html", "<html>" + meta + "<p>gizmo</p></html>"));
  EXPECT_NE(ask("vesk-gizmo").find("\nSUMMARY: Gizmo & friends\nDETAILS:\n"), std::string::npos);

  // The meta element starts past the first 2577 bytes: no summary.
  ASSERT_TRUE(home.put_page("vesk-gizmo.html", "<html><!--" + std::string(2570, 'x') + "-->" + meta +
                                                   "<p>gizmo " + std::string(9000, 'g') + "</p></html>"));
  // The comment and its padding push the meta element to byte 2583, past the 2577-byte search
  // window.
  const std::string out = ask("vesk-gizmo");
  EXPECT_EQ(out.find("SUMMARY:"), std::string::npos) << out.substr(0, 300);
  const std::size_t details = out.find("DETAILS:\n");
  ASSERT_NE(details, std::string::npos);
  // 9 is the length of "DETAILS:\n". The page text far exceeds the budget, so the details should
  // land just under 4777 bytes.
  EXPECT_LE(out.size() - (details + 9), 4777u);
  EXPECT_GE(out.size() - (details + 9), 4700u);
}

TEST(VeskKb, SiteAnswersPassThePrivacyRewrite) {
  KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  // A path in the page text must come out rewritten by the privacy rewrite.
  ASSERT_TRUE(home.put_page("vesk-gizmo.html", "<p>results land in /mnt/data/runs</p>"));
  const std::string out = ask("vesk-gizmo");
  EXPECT_EQ(out.find("/mnt/data/"), std::string::npos) << out;
  // The rewrite turns the /mnt/data/ path into a workspace path, as the expected "workspace/runs"
  // shows.
  EXPECT_NE(out.find("workspace/runs"), std::string::npos) << out;
}

}  // namespace
}  // namespace tools
