/*
 * Drives critic_verdict through one table of turns. Each row sets the session kind, reply, grade,
 * fix and run end, and expects an exact joined reason and the figures reported. Every row shares
 * one message and one evidence text, so the reply alone decides whether the rule critic or the
 * figures check finds a fault. The reason must also match win, counted, grade and fix.
 */
#include "env/critic/critic_verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// Rows compare the whole reason string, so this exact wording of the rule critic's fault must stay
// in step with the guard.
constexpr const char* kHostPathFault =
    "cited or invented a host filesystem path (/mnt/ or /home/); local host folders are sandboxed and off-limits";
constexpr const char* kHostPathReply = "Here's Vesk-Crypt from /mnt/vault/crypt: AES-GCM.";

TEST(CriticVerdict, ReasonsJoinInOrder) {
  struct Row {
    const char* label;
    bool game_session;
    const char* reply;
    const char* grade;
    const char* fix;
    const char* run_ended;
    std::string reason;
    const char* figures;
  };
  // The "every fault" row shows the fixed order: invented figures, then the partial grade with its
  // fix in brackets, then the run end. Both 750 and 20 are reported as "750, 20". The host-path
  // game row with "DONE" shows the rule critic skipped in game sessions and the run end compared
  // in any letter case.
  const Row rows[] = {
      {"a clean chat reply that was done", false, "It is on Friday.", "done", "", "", "", ""},
      {"an empty grade passes", false, "It is on Friday.", "", "", "", "", ""},
      {"egress fault and no delivery", false, kHostPathReply, "none", "say when", "",
       std::string(kHostPathFault) + "; did not give what was asked (say when)", ""},
      {"partial in any letter case, no fix", false, "It is on Friday.", "PARTIAL", "", "",
       "gave only part of what was asked", ""},
      {"a figure outside a game session is not checked", false, "It costs 750 gold.", "done", "", "", "", ""},
      {"invented figures in a game session", true, "It costs 750 gold.", "done", "", "",
       "used figures that were not in any result", "750"},
      {"every fault of a game turn", true, "It costs 750 gold and 20 gems.", "partial", "name it", "timeout",
       "used figures that were not in any result; gave only part of what was asked (name it); the game run "
       "ended with timeout",
       "750, 20"},
      {"the rule critic does not judge game turns", true, kHostPathReply, "move", "", "DONE", "", ""},
      {"a run that ended early alone", false, "It is on Friday.", "done", "", "stopped",
       "the game run ended with stopped", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    VerdictTurn turn;
    turn.game_session = row.game_session;
    turn.message = "can you find it from the PC you're on";
    // The evidence holds 700 but neither 750 nor 20, so only replies quoting those numbers have
    // invented figures.
    turn.evidence = "SYSTEM: the shop sells swords for 700 gold";
    turn.run_ended = row.run_ended;
    std::string figures;
    const CriticVerdict verdict = critic_verdict(turn, row.reply, row.grade, row.fix, figures);
    EXPECT_EQ(verdict.reason, row.reason);
    EXPECT_EQ(verdict.win, row.reason.empty());
    // No failure review runs here, so counted must equal win and advice must stay empty.
    EXPECT_EQ(verdict.counted, row.reason.empty());
    EXPECT_EQ(verdict.grade, row.grade);
    EXPECT_EQ(verdict.fix, row.fix);
    EXPECT_EQ(verdict.advice, "");
    EXPECT_EQ(figures, row.figures);
  }
}

}  // namespace
}  // namespace env
