// Random byte strings through every review step: none may crash, read out of
// bounds or break the few properties that hold for any input. Built with the
// sanitizers this is where an off-by-one at a text's end shows up.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "env/base/persona_name.h"
#include "platform/environment.h"
#include "reply/review/egress_guard.h"
#include "reply/review/output_cleanup.h"
#include "reply/review/privacy_guard.h"
#include "reply/review/privacy_rewrite.h"
#include "reply/review/url_end.h"
#include "reply/review/voice_fixes.h"

namespace reply {
namespace {

// A fixed seed makes every run draw the same texts, so a failing round, named by SCOPED_TRACE, can
// be run again as it was.
constexpr std::uint32_t kSeed = 20240611;
constexpr int kRounds = 4000;
// random() % kMaxPieces gives 0 to 39 pieces, so empty texts are drawn too.
constexpr std::size_t kMaxPieces = 40;

// Pieces that steer random texts into the rules' own paths: tags, phrases,
// link starts, brackets, names and their boundaries.
constexpr std::array<std::string_view, 48> kPieces = {
    "<think>", "</think>", "<|/thought|>", "<round>", "</round>", "<answer>", "</answer>", "<final>",
    "</response>", "```", "{", "}", "[", "]", "\"", "\":", "\\", ", ", "Kestel", "Nevo", "Dax", "I'm ", "I am ",
    "https://", "http://", "(", ")", " at ", "/home/", "/mnt/data/", "my own cipher", "f. olbrun", "olbrun, f.",
    "Nevo: ", "Kestel: ", "\n", "?", "!", "7b parameter", "/uploads/", "github=NONE", "Yes", "how much vram",
    "web_fetch", "channel_history", "\xE2\x80\x99", "\xC3", "\x80",
};

// Each piece is either an entry of kPieces or 1 to 6 random bytes of any value, including zero and
// lone UTF-8 lead or continuation bytes.
std::string random_text(std::mt19937& random) {
  std::string text;
  const std::size_t pieces = random() % kMaxPieces;
  for (std::size_t k = 0; k < pieces; ++k) {
    if (random() % 2 == 0) {
      text += kPieces[random() % kPieces.size()];
    } else {
      const std::size_t bytes = 1 + random() % 6;
      for (std::size_t b = 0; b < bytes; ++b) text += static_cast<char>(random() % 256);
    }
  }
  return text;
}

// The same blank set as trim_blanks in text_rules.h: the blank and 0x09 to 0x0D.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_trimmed(const std::string& text) {
  return text.empty() || (!is_blank(text.front()) && !is_blank(text.back()));
}

// Counts the word starts in normalize_words output, where a word starts at index 0 or after a
// blank; "ab cd " gives 2.
std::int64_t word_count(const std::string& normalized) {
  std::int64_t count = 0;
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    if (normalized[i] != ' ' && (i == 0 || normalized[i - 1] == ' ')) ++count;
  }
  return count;
}

class ReviewFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = platform::env_lookup("HOME");
    saved_model_ = platform::env_lookup("NEVO_MODEL_NAME");
    saved_settings_ = privacy_settings();
    PrivacySettings settings;
    // Each entry pairs a name's byte length with its window_hash; for example, 15 is the length of
    // the first name.
    settings.names = {{{15, window_hash("Quillan Marrows")}, {19, window_hash("Tobiah Venn-Carrick")},
                       {7, window_hash("Quillan")}, {6, window_hash("Quilly")}}};
    settings.site_root = "https://maker.invalid";
    set_privacy_settings(settings);
  }
  // Puts back the saved settings and variables; the shared bot name, changed every round, is reset
  // to Nevo.
  void TearDown() override {
    set_privacy_settings(saved_settings_);
    base::set_shared_bot_name("Nevo");
    restore("HOME", saved_home_);
    restore("NEVO_MODEL_NAME", saved_model_);
  }

 private:
  // A variable that was absent at the start is unset again, so the test leaves no new variable
  // behind.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_model_;
  PrivacySettings saved_settings_;
};

TEST_F(ReviewFuzz, RandomTextsThroughEveryStep) {
  std::mt19937 random(kSeed);
  const std::array<const char*, 3> personas = {"Nevo", "Kestel", "Zed"};
  const std::array<const char*, 3> homes = {"/home/alice", "/tmp", "/HOME/"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // The persona and HOME change every round, so the name and path rules see values that differ
    // from round to round.
    base::set_shared_bot_name(personas[random() % personas.size()]);
    setenv("HOME", homes[random() % homes.size()], 1);
    const std::string a = random_text(random);
    const std::string b = random_text(random);
    const std::string c = random_text(random);
    const std::string d = random_text(random);

    const base::ChatRecords records = {{d, round % 2 == 0}};
    // fault starts as "stale", so the check below shows that egress_guard sets or clears it on
    // every call.
    std::string fault = "stale";
    const bool rejected = egress_guard(a, b, c, fault, d, records);
    EXPECT_EQ(rejected, !fault.empty());
    std::string again;
    // again starts empty while fault started as "stale"; matching results show that the verdict
    // does not depend on what the string held before.
    EXPECT_EQ(egress_guard(a, b, c, again, d, records), rejected);
    EXPECT_EQ(again, fault);

    std::string reasoning = a;
    strip_reasoning_tags(reasoning);
    EXPECT_LE(reasoning.size(), a.size());

    std::string between = a;
    text_between_tags(between, "<b>", "</b>");
    EXPECT_LE(between.size(), a.size());

    std::string voc = a;
    strip_self_voc(voc, random() % 2 ? "Kestel" : "k");
    EXPECT_LE(voc.size(), a.size());
    // strip_self_voc has to leave its text trimmed, not just shorter.
    EXPECT_TRUE(is_trimmed(voc));

    std::string json;
    strip_json_leaks(a, json);
    EXPECT_LE(json.size(), a.size());
    EXPECT_TRUE(is_trimmed(json));

    std::string scrubbed;
    // scrub_private_text and guard_reply_privacy have no property to check here; they need only
    // survive every input.
    scrub_private_text(a, scrubbed);

    // Every link of a text stands in the text itself, so nothing is dropped.
    std::string same;
    // A text filtered against itself keeps all of its links.
    filter_reply_links(a, a, same);
    EXPECT_EQ(same, a);
    std::string filtered;
    filter_reply_links(a, b, filtered);
    EXPECT_LE(filtered.size(), a.size());

    std::string guarded = c;
    guard_reply_privacy(a, guarded);

    // Each counted mention starts at a different byte, so the count cannot exceed the text's size.
    EXPECT_LE(names_self_third_person(a, "Kestel"), static_cast<std::int64_t>(a.size()));

    std::string words;
    normalize_words(a, words);
    // normalize_words output holds only lower-case letters, digits and single blanks, none of them
    // leading.
    EXPECT_EQ(words.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789 "), std::string::npos);
    EXPECT_EQ(words.find("  "), std::string::npos);
    EXPECT_TRUE(words.empty() || words.front() != ' ');

    // A text always shares its own runs, as long as it has enough words.
    const std::int64_t n = 1 + static_cast<std::int64_t>(random() % 4);
    EXPECT_EQ(shares_word_run(a, a, n), word_count(words) >= n);
    // Only run to catch crashes; the result is not checked.
    shares_word_run(a, b, n);

    // start may be up to a.size() + 1, one past the end, which tests the path that returns the
    // start unchanged.
    const std::size_t start = a.empty() ? 0 : random() % (a.size() + 2);
    const std::size_t end = url_end(a, start);
    EXPECT_GE(end, start);
    // end is bounded by the size only when start lies inside the text; a start past the end comes
    // back as it is.
    if (start <= a.size()) {
      EXPECT_LE(end, a.size());
    }

    // window_hash stays below 1000003 for any input.
    EXPECT_LT(window_hash(a), 1000003u);
  }
}

}  // namespace
}  // namespace reply
