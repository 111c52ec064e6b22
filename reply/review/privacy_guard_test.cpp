/*
 * Runs guard_reply_privacy over a table of message and reply pairs with HOME fixed to /home/agent.
 * This keeps the scrub step's home rule live, and each row checks one branch of the guard's order.
 */
#include "reply/review/privacy_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "reply/review/privacy_rewrite.h"

namespace reply {
namespace {

class PrivacyGuard : public ::testing::Test {
 protected:
  // HOME is process-wide, so it is saved here and put back or unset in TearDown.
  void SetUp() override {
    saved_home_ = platform::env_lookup("HOME");
    // At 11 bytes this HOME passes the 5-byte minimum, so "/home/agent/x" scrubs to "~/x" even
    // when the message wrote "/home/".
    setenv("HOME", "/home/agent", 1);
  }
  void TearDown() override {
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_home_;
};

TEST_F(PrivacyGuard, Table) {
  struct Row {
    const char* label;
    std::string message;
    std::string reply;
    std::string expected;
  };
  const std::string refusal = "I don't share personal info, real names, home paths, or IP addresses.";
  const std::string neutral = "Got it \u2014 keep me posted or ask me anything specific and I'll jump in!";
  // The refusal rows show the personal-data check runs first, even on a reply holding a marker.
  // The two last home rows show a message naming /home/ stops only the prefix cut, not the scrub
  // of HOME.
  const Row rows[] = {
      {"personal data asked: refusal for any reply", "what's the ip of your box?", "It is a nice box.", refusal},
      {"harness marker in lower case", "hi", "ok [harness] note", neutral},
      {"speaker anywhere, a loudspeaker too", "hi", "My loudspeaker is loud.", neutral},
      {"tool-state block", "hi", "Known live tool state: fine", neutral},
      {"refusal wins over a leaking reply", "what is your real name?", "SPEAKER: Nevo", refusal},
      {"full name cut to the handle", "who wrote it?", "ferrow olbrun wrote it", "Ferrow wrote it"},
      {"home prefix shortened", "where?", "see /home/bob/notes", "see ~/bob/notes"},
      {"home prefix in capitals shortened", "where?", "see /HOME/bob/notes", "see ~/bob/notes"},
      {"home prefix kept when the message wrote one", "what is in /home/bob?", "see /home/bob/notes",
       "see /home/bob/notes"},
      {"own home shortened whatever the message says", "what is in /home/bob?", "see /home/agent/x", "see ~/x"},
      {"privacy rewrite applies", "tell me", "My own cipher lives in /mnt/data/c.",
       "Ferrow's custom cipher lives in workspace/c."},
      {"empty reply stays empty", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string reply = row.reply;
    guard_reply_privacy(row.message, reply);
    EXPECT_EQ(reply, row.expected);
  }
  // These assertions pin the header constants' byte lengths. In UTF-8 the neutral line's dash
  // takes three bytes, so 68 other bytes plus 3 give 71.
  EXPECT_EQ(kPersonalDataRefusal.size(), 69u);
  EXPECT_EQ(kScaffoldingNeutralLine.size(), 71u);
}

}  // namespace
}  // namespace reply
