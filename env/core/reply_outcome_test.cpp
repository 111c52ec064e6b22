/*
 * Table test of reply_outcome whose tag lines come from read_reply_tags, so the wait rows depend
 * on the tag reader finding both a wait phrase and a time unit.
 */
#include "env/core/reply_outcome.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/reply_tags.h"

namespace env {
namespace {

TEST(ReplyOutcome, Table) {
  const struct {
    const char* label;
    std::string reply;
    std::string outcome;
  } rows[] = {
      {"empty", "", "none"},
      {"blanks and line breaks", " \n\t\r\n ", "none"},
      {"look tag before a fail word", "[LOD3 table hit]\nerror: nothing", "ok"},
      {"bind tag", "[bind jump] saved", "ok"},
      {"look tag after a blank", " [LOD2 vision offline] invalid", "fail"},
      {"wait tag", "You're exhausted. Enough in 14s", "wait"},
      {"wait beats a need word", "You need rest. Back in 5m", "wait"},
      {"need word", "You need a pickaxe", "need"},
      {"run loop note", "(not pressed: that button is not on a reply to you)", "fail"},
      {"screen unchanged note", "(screen unchanged after click 1 2)", "fail"},
      {"screen capture note", "(screen capture unavailable)", "fail"},
      {"blank before the parenthesis", " (just a note)", "ok"},
      {"blank before the parenthesis, fail word", " (unknown command)", "fail"},
      {"six-line menu with an error line", "Menu\n!a\n!b\n!c\nerror here\n!d", "ok"},
      {"five lines with an error line", "Menu\n!a\n!b\nerror here\n!d", "fail"},
      {"need before fail", "(you need a key)", "need"},
      {"fail word in other letters", "That is NOT ALLOWED here", "fail"},
      {"plain success", "Kestel mined Opal (rare)!", "ok"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string tags;
    // "You need rest. Back in 5m" yields a wait tag, and the wait rule is tested before the need
    // phrases; "(you need a key)" is "need" because need phrases are tested before the '(' rule.
    read_reply_tags(row.reply, tags);
    // The blank-led rows show that both the GUI prefix and the '(' rule look at the untrimmed
    // first byte.
    EXPECT_EQ(reply_outcome(row.reply, tags), row.outcome);
  }
}

}  // namespace
}  // namespace env
