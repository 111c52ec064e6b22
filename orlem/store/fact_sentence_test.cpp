/*
 * Table-driven cases pin the byte-exact length limits and opener rules of both sentence checks.
 * Each row's label goes through SCOPED_TRACE, so a failing row names itself. Rows sit on both
 * sides of each length limit and show where prefix matching catches or spares a word.
 */
#include "orlem/store/fact_sentence.h"

#include <gtest/gtest.h>

#include <string>

namespace orlem {
namespace {

// One case: a label for the trace, the candidate text and the expected verdict.
struct Row {
  const char* label;
  std::string text;
  bool ok;
};

TEST(ExtractedFactOk, TakesReusableSentencesOnly) {
  const std::string fine = "Use !daily claim to collect the reward.";
  const Row rows[] = {
      {"a plain lesson", fine, true},
      {"14 bytes once trimmed", "  abcdefghijklmn \n", false},
      {"15 bytes once trimmed", "  abcdefghijklmno \n", true},
      {"237 bytes", std::string(237, 'a'), true},
      {"238 bytes", std::string(238, 'a'), false},
      {"an inner line feed", "Use !daily claim\nto collect it.", false},
      {"a code fence", "Run ```zrc build``` to compile it.", false},
      {"a JSON object", "{\"fact\": \"use !daily claim\"}", false},
      {"persona addressed", "Well nEVO, the !daily command pays out.", false},
      {"persona named without a comma", "Nevo uses !daily to collect the reward.", true},
      {"Here is opener", "Here is the syntax: !daily claim works.", false},
      {"same opener in lower case", "here is the syntax: !daily claim works.", true},
      {"No with an em dash", "No\u2014the command is !daily claim now.", false},
      {"No followed by a letter", "Nobody can run !daily twice per day.", true},
      {"Yes opener", "Yesterday's reward came from !daily claim.", false},
      {"I am opener", "I am sure !daily claim pays once a day.", false},
      {"You're opener", "You're able to run !daily once per day.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The persona here is "Nevo", so "nEVO," rejects through the case-insensitive match, while
    // "Nevo uses" passes for want of the comma.
    EXPECT_EQ(extracted_fact_ok(row.text, "Nevo"), row.ok);
  }
  // With an empty persona the name test is skipped, so a sentence opening with "Nevo," is
  // accepted.
  EXPECT_TRUE(extracted_fact_ok("Nevo, the !daily command pays out.", "")) << "no persona, no name test";
}

TEST(FactSentenceOk, TakesStyleNotesOnly) {
  const Row rows[] = {
      {"a style note", "Keep a dry, concise tone with this user.", true},
      {"14 bytes", "Keep it dry ok", false},
      {"15 bytes", "Keep it dry okk", true},
      {"197 bytes", "Keep a dry tone" + std::string(182, '.'), true},
      {"198 bytes", "Keep a dry tone" + std::string(183, '.'), false},
      {"NONE in any case", "Keep a dry tone, none else.", false},
      {"persona named", "Keep a dry tone like kestel does.", false},
      {"a digit", "Keep a dry tone for 2 turns.", false},
      {"a question mark", "Keep a dry tone, right?", false},
      {"a dollar", "Keep a dry tone, $5 worth.", false},
      {"a brace", "Keep a dry tone {always}.", false},
      {"a backtick", "Keep a dry `tone` here.", false},
      {"an inner line feed", "Keep a dry tone\nwith this user.", false},
      {"I opener", "I keep a dry tone with them.", false},
      {"Here opener", "Hereafter keep a dry tone.", false},
      {"You opener needs its blank", "Youthful energy works well here.", true},
      {"no style word", "Answer only about the game please.", false},
      {"style word inside a word", "Answer in a dryly factual way only.", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The persona here is "Kestel", and a row holding "kestel" rejects because the name test
    // ignores case.
    EXPECT_EQ(fact_sentence_ok(row.text, "Kestel"), row.ok);
  }
  // Under a different persona, a note built only of style words and plain punctuation passes every
  // rule.
  EXPECT_TRUE(fact_sentence_ok("Stay sharp and grounded with direct, concise answers and natural wit.", "Nevo"))
      << "the scrub's reset note passes";
}

}  // namespace
}  // namespace orlem
