#include "reply/review/voice_fixes.h"

#include <gtest/gtest.h>

#include <string>

namespace reply {
namespace {

TEST(NamesSelfThirdPerson, TableForKestel) {
  struct Row {
    const char* label;
    std::string text;
    std::int64_t expected;
  };
  const Row rows[] = {
      {"plain mention", "Kestel thinks so", 1},
      {"introduction", "I'm Kestel", 0},
      {"introduction in other cases", "i'M kestel", 0},
      {"long introduction", "I am Kestel", 0},
      {"long introduction, letters in any case", "i AM Kestel", 0},
      {"long introduction needs single blanks", "I am  Kestel", 1},
      {"denial is a mention", "I'm not Kestel", 1},
      {"typographic apostrophe is no introduction", "I\u2019m Kestel", 1},
      {"possessive", "Kestel's idea", 1},
      {"in parentheses", "(Kestel)", 1},
      {"hyphen continues the word", "Kestel-bot", 0},
      {"underscore continues the word", "Kestel_2", 0},
      {"doubled without a boundary", "KestelKestel", 0},
      {"twice", "Kestel, Kestel", 2},
      {"introduction then a mention", "I'm Kestel and Kestel agrees", 1},
      {"empty text", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(names_self_third_person(row.text, "Kestel"), row.expected);
  }
  EXPECT_EQ(names_self_third_person("Kestel", ""), 0);
}

TEST(NormalizeWords, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {"punctuation and double blank", "Hello,  World!", "hello world"},
      {"leading blanks", "  lead", "lead"},
      {"final blank stays", "end ", "end "},
      {"carriage return dropped, line feed a blank", "a\r\nb", "a b"},
      {"multi-byte characters dropped", "caf\xC3\xA9", "caf"},
      {"apostrophe joins", "don't", "dont"},
      {"period joins", "end.Start", "endstart"},
      {"tab", "a\tb", "a b"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    normalize_words(row.text, out);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(NormalizeWords, BlankRuleLooksAtWhatOutHolds) {
  std::string out = "x ";
  // out already ends in a blank, so the leading blank of " y" adds nothing.
  normalize_words(" y", out);
  EXPECT_EQ(out, "x y");
}

TEST(SharesWordRun, AgainstTheHarnessNote) {
  struct Row {
    const char* label;
    std::string text;
    bool expected;
  };
  // "write it again" has three words, fewer than the run of four. "rite it again saying" fails
  // because in the note "rite" follows "w", not a blank.
  const Row rows[] = {
      {"run of four from the note", "Sure, I said it again, saying I me my", true},
      {"no shared run", "I think the answer is 42", false},
      {"three words can never match", "write it again", false},
      {"case and punctuation ignored", "Write it AGAIN, saying", true},
      {"the run must be whole words", "rite it again saying", false},
      {"the note's last words", "wherever it speaks of you.", true},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(shares_word_run(row.text, kThirdPersonHarnessNote, 4), row.expected);
  }
}

TEST(SharesWordRun, RunLength) {
  // "harness" is one word of the normalized note, which is enough for a run of 1.
  EXPECT_TRUE(shares_word_run("xx harness yy", kThirdPersonHarnessNote, 1));
  EXPECT_FALSE(shares_word_run("harness", kThirdPersonHarnessNote, 0));
  // An empty reference leaves the haystack as two blanks, which no word's needle can match.
  EXPECT_FALSE(shares_word_run("harness", "", 1));
}

}  // namespace
}  // namespace reply
