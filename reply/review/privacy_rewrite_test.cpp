/*
 * Tests window_hash and both rewrites against fixture settings whose four entries carry digests of
 * name forms of the table's widths, plus a site root. Each TEST_F installs those settings and
 * clears HOME, and rows set HOME as needed. TearDown restores both, since they are process-wide.
 * The table rows trace one rule each, including rule order, word boundaries, case folding and link
 * tidying.
 */
#include "reply/review/privacy_rewrite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace reply {
namespace {

// Stand-in name forms of the widths the table wants; a deployment configures
// the digests of its own.
constexpr const char* kFormA = "Quillan Marrows";      // 15 bytes, the author
constexpr const char* kFormB = "Tobiah Venn-Carrick";  // 19 bytes, the server's owner
constexpr const char* kFormC = "Quillan";              //  7 bytes, the author, whole words
constexpr const char* kFormD = "Quilly";               //  6 bytes, the author

// The digests come from window_hash itself, so each entry matches its form in any ASCII case.
PrivacySettings test_settings() {
  PrivacySettings settings;
  settings.names = {{{15, window_hash(kFormA)}, {19, window_hash(kFormB)}, {7, window_hash(kFormC)},
                     {6, window_hash(kFormD)}}};
  // A root with no path and no trailing slash, as PrivacySettings asks. The site-root link rows
  // depend on it.
  settings.site_root = "https://maker.invalid";
  return settings;
}

// HOME and the settings are process-wide: every case sets what it needs and
// leaves both as they were.
class PrivacyRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = platform::env_lookup("HOME");
    // Copied, so TearDown can restore whatever settings the process held before.
    saved_settings_ = privacy_settings();
    set_privacy_settings(test_settings());
    // HOME starts unset, so no home rule touches rows that do not set one.
    unsetenv("HOME");
  }
  void TearDown() override {
    set_privacy_settings(saved_settings_);
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  // out starts non-empty to show scrub_private_text replaces it rather than appending.
  static std::string scrub(const std::string& text) {
    std::string out = "left over";
    scrub_private_text(text, out);
    return out;
  }

 private:
  std::optional<std::string> saved_home_;
  PrivacySettings saved_settings_;
};

// Worked value for "a": (7777 * 33 + 97) % 1000003 = 256738.
TEST(WindowHash, FoldsAndMultiplies) {
  EXPECT_EQ(window_hash(""), 7777u);
  EXPECT_EQ(window_hash("a"), (7777u * 33 + 'a') % 1000003);
  EXPECT_EQ(window_hash("A"), window_hash("a"));
  EXPECT_EQ(window_hash("ab"), ((7777u * 33 + 'a') % 1000003 * 33 + 'b') % 1000003);
  // Bytes above 0x7F are not folded and still keep the value in range.
  EXPECT_NE(window_hash("\xC3\x89"), window_hash("\xC3\xA9"));
  // 4096 bytes of 0xFF take the value through many reductions, and each step's modulo keeps it
  // below 1000003.
  EXPECT_LT(window_hash(std::string(4096, '\xFF')), 1000003u);
}

// All rows share one loop, so each row sets or unsets HOME itself; scrub_private_text reads HOME
// on every call.
TEST_F(PrivacyRewrite, Table) {
  struct Row {
    const char* label;
    std::string home;  // empty: HOME unset
    std::string text;
    std::string expected;
  };
  // Only the two citation forms with the initial match, so a bare surname is kept. A 4-byte /tmp
  // home stays as written, and "~2/x" shows HOME matching as a prefix. The entry C rows show a
  // following letter or digit, or a hyphen before, blocks the match.
  const Row rows[] = {
      {"citation form, surname alone kept, host folder",
       "", "Citation: Olbrun, F. (2025) on the Olbrun Constant in /mnt/data/sim.",
       "Citation: Ferrow (2025) on the Olbrun Constant in workspace/sim."},
      {"initial first", "", "by F. Olbrun.", "by Ferrow."},
      {"cipher ownership", "", "My own cipher inside well-known standards.",
       "Ferrow's custom cipher inside well-known standards."},
      {"home directory", "/home/alice", "/home/alice/notes.txt", "~/notes.txt"},
      {"home directory in capitals", "/home/alice", "/HOME/ALICE/notes.txt", "~/notes.txt"},
      {"home directory as a prefix of a longer name", "/home/alice", "/home/alice2/x", "~2/x"},
      {"home of 4 bytes takes no part", "/tmp", "/tmp/x", "/tmp/x"},
      {"no home", "", "/home/alice/notes.txt", "/home/alice/notes.txt"},
      {"host data folder in capitals", "", "/MNT/DATA/x", "workspace/x"},
      {"entry A", "", "by Quillan Marrows.", "by Ferrow."},
      {"entry A folds letters", "", "by QUILLAN marrows.", "by Ferrow."},
      {"entry A comes before entry C", "", "Quillan Marrows", "Ferrow"},
      {"entry B", "", "host Tobiah Venn-Carrick here", "host Drovak here"},
      {"entry C as a word", "", "ask Quillan.", "ask Ferrow."},
      {"entry C at both ends", "", "Quillan", "Ferrow"},
      {"entry C inside a longer word", "", "Quillans", "Quillans"},
      {"entry C after a hyphen", "", "x-Quillan", "x-Quillan"},
      {"entry C before a digit", "", "Quillan2", "Quillan2"},
      {"entry D inside a word", "", "aQuillyb", "aFerrowb"},
      {"text shorter than a window", "", "Quilla", "Quilla"},
      {"replacements are not scanned again", "", "my own cipher", "Ferrow's custom cipher"},
      {"empty", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.home.empty()) {
      unsetenv("HOME");
    } else {
      setenv("HOME", row.home.c_str(), 1);
    }
    // Each row's expected text is compared with the whole result, so any leftover of the "left
    // over" start would fail.
    EXPECT_EQ(scrub(row.text), row.expected);
  }
}

// Default settings carry no digests, so every entry fails in entry_at and the text comes back
// unchanged.
TEST_F(PrivacyRewrite, EntriesOffMatchNothing) {
  set_privacy_settings(PrivacySettings{});
  EXPECT_EQ(scrub("Quillan Marrows, Tobiah Venn-Carrick, Quilly"), "Quillan Marrows, Tobiah Venn-Carrick, Quilly");
}

// The same string serves as text and out, and the output still comes out right.
TEST_F(PrivacyRewrite, TextMayViewOut) {
  std::string text = "F. Olbrun in /mnt/data/x";
  scrub_private_text(text, text);
  EXPECT_EQ(text, "Ferrow in workspace/x");
}

// Each row filters one text against a reference, starting from an empty out.
TEST_F(PrivacyRewrite, LinkFilterTable) {
  struct Row {
    const char* label;
    std::string text;
    std::string reference;
    std::string expected;
  };
  // This reference holds a link under the site root, so the bare root is kept and links matching
  // it in another case are kept too.
  const std::string page_ref = "see https://maker.invalid/vesk-crypt for specs";
  // The rows show the connector and its blank go only before a closing byte or the end, and at
  // most one connector goes. They also show a capital scheme is no link and an empty reference
  // keeps no link.
  const Row rows[] = {
      {"link, connector and blank go; the period stays", "Read the product page at https://nowhere.invalid/foo.",
       page_ref, "Read the product page."},
      {"empty parentheses go", "Docs (https://nowhere.invalid/a) here", page_ref, "Docs  here"},
      {"no closing byte: connector stays", "see https://nowhere.invalid/a for details", page_ref,
       "see  for details"},
      {"link at the very end", "More at https://nowhere.invalid/a.", page_ref, "More."},
      {"end of text closes too", "More from https://nowhere.invalid/a", page_ref, "More"},
      {"line feed closes", "Details on https://nowhere.invalid/a\nnext", page_ref, "Details\nnext"},
      {"connector in capitals", "Look AT https://nowhere.invalid/a!", page_ref, "Look!"},
      {"only one connector goes", "go visit at https://nowhere.invalid/a.", page_ref, "go visit."},
      {"kept link in other case", "Specs: https://MAKER.invalid/Vesk-Crypt.", page_ref,
       "Specs: https://MAKER.invalid/Vesk-Crypt."},
      {"capital scheme is no link", "HTTPS://nowhere.invalid/a", page_ref, "HTTPS://nowhere.invalid/a"},
      {"plain http link dropped", "at http://nowhere.invalid/a, then", page_ref, "at, then"},
      {"site root kept while the reference links under it", "Home: https://maker.invalid.", page_ref,
       "Home: https://maker.invalid."},
      {"site root dropped without such a link", "Home: https://maker.invalid.", "nothing here", "Home:."},
      {"site root with a slash needs that text", "Home: https://maker.invalid/ now", "https://maker.invalid",
       "Home:  now"},
      {"empty reference drops every link", "a https://maker.invalid/x b", "", "a  b"},
      {"a quote ends the link", "\"https://nowhere.invalid/a\" ok", page_ref, "\"\" ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    // out starts empty here; LinkFilterAppends covers the non-empty case.
    filter_reply_links(row.text, row.reference, out);
    EXPECT_EQ(out, row.expected);
  }
}

// Text without a link is copied after what out already held.
TEST_F(PrivacyRewrite, LinkFilterAppends) {
  std::string out = "kept: ";
  filter_reply_links("x", "", out);
  EXPECT_EQ(out, "kept: x");
}

}  // namespace
}  // namespace reply
