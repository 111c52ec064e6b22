/*
 * Checks the users list rules through apply_users_list_rules against a file in a temporary folder.
 * After each call it compares the in-memory text, the file and the log lines captured from
 * standard output.
 */
#include "skarvel/users_list.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"

namespace skarvel {
namespace {

// Every sender here is compared with this owner id. Only rows that use it as user_id are the
// owner.
constexpr int64_t kOwner = 1;

class UsersListTest : public testing::Test {
 protected:
  // "<missing>" stands for no file, so an absent file never equals a real list.
  std::string file() const { return platform::read_file(path).value_or("<missing>"); }

  // Runs the rules with the log lines captured.
  bool apply(std::string_view username, const SenderFacts& sender) {
    testing::internal::CaptureStdout();
    const bool listed = apply_users_list_rules(users_text, path, username, sender, "Nevo");
    log = testing::internal::GetCapturedStdout();
    return listed;
  }

  platform::TempDir dir{"users-list-test"};
  std::string path = dir.path + "/users";
  std::string users_text;
  std::string log;
};

TEST_F(UsersListTest, AGameIsLearnedThenUnlearned) {
  // sam answers one of the agent's messages without naming it: taken for a game.
  EXPECT_TRUE(apply("sam", {.user_id = 7, .owner_id = kOwner, .replies_to_agent = true}));
  EXPECT_EQ(users_text, "sam\n");
  EXPECT_EQ(file(), "sam\n");
  EXPECT_EQ(log, "");
  // The list file is written with mode 0644.
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // Listed already: nothing changes, the message is still skipped.
  EXPECT_TRUE(apply("SAM", {.user_id = 7, .owner_id = kOwner, .replies_to_agent = true}));
  EXPECT_EQ(users_text, "sam\n");

  // Then sam names the agent in a message that replies to nothing of the agent's.
  EXPECT_FALSE(apply("Sam", {.user_id = 7, .owner_id = kOwner, .names_agent = true}));
  EXPECT_EQ(users_text, "");
  EXPECT_EQ(file(), "");
  // The log names the account as this message gave it, "Sam", not as it was listed.
  EXPECT_EQ(log, "Nevo Sam talks to me, so it is a person, not a game\n");
}

TEST_F(UsersListTest, RulesTable) {
  struct Row {
    const char* label;
    std::string before;
    std::string username;
    SenderFacts sender;
    std::string after;
    bool listed;
  };
  // In the trailing-blank row, "dicebot " does not match "dicebot". An empty name adds an empty
  // line, yet still reads as not listed.
  const Row rows[] = {
      {"a bot answering the agent is added even naming it", "", "dicebot",
       {.user_id = 9, .owner_id = kOwner, .replies_to_agent = true, .names_agent = true, .bot = true},
       "dicebot\n", true},
      {"a person naming the agent in a reply is not added", "", "sam",
       {.user_id = 7, .owner_id = kOwner, .replies_to_agent = true, .names_agent = true}, "", false},
      {"the owner is never added", "", "boss", {.user_id = kOwner, .owner_id = kOwner, .replies_to_agent = true},
       "", false},
      {"a listed bot is never taken off", "dicebot\n", "dicebot",
       {.user_id = 9, .owner_id = kOwner, .names_agent = true, .bot = true}, "dicebot\n", true},
      {"a listed owner is taken off by a plain message", "a\nboss\n", "boss",
       {.user_id = kOwner, .owner_id = kOwner}, "a\n", false},
      {"a listed account that does not name the agent stays", "sam\n", "sam", {.user_id = 7, .owner_id = kOwner},
       "sam\n", true},
      {"taking off drops empty lines and keeps the order", "a\n\nsam\nb\nSAM\nc", "sam",
       {.user_id = 7, .owner_id = kOwner, .names_agent = true}, "a\nb\nc\n", false},
      {"a trailing blank does not list the name", "dicebot \n", "dicebot", {.user_id = 9, .owner_id = kOwner},
       "dicebot \n", false},
      {"an empty name adds an empty line", "", "", {.user_id = 7, .owner_id = kOwner, .replies_to_agent = true},
       "\n", false},
      {"a hand-edited last line without LF gets one first", "quizzer", "dicebot",
       {.user_id = 9, .owner_id = kOwner, .replies_to_agent = true}, "quizzer\ndicebot\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    users_text = row.before;
    // The file is set to "untouched" before each row, so an unchanged list proves no write
    // happened.
    platform::write_file(path, "untouched");
    EXPECT_EQ(apply(row.username, row.sender), row.listed);
    EXPECT_EQ(users_text, row.after);
    EXPECT_EQ(file(), row.after == row.before ? "untouched" : row.after);
  }
}

TEST_F(UsersListTest, AdditionPastTheBoundIsRefusedWithALogLine) {
  const SenderFacts game{.user_id = 9, .owner_id = kOwner, .replies_to_agent = true};
  // 3980 bytes plus the LF.
  users_text = std::string(3980, 'x') + "\n";  // 3981 bytes
  // 3981 + 8 + 1 = 3990, exactly kUsersTextBound, which is allowed. The next addition of "a" would
  // make 3992.
  EXPECT_TRUE(apply("12345678", game));         // 3981 + 9 = 3990: still fits
  EXPECT_EQ(users_text.size(), kUsersTextBound);
  EXPECT_FALSE(apply("a", game));
  EXPECT_EQ(users_text.size(), kUsersTextBound);
  EXPECT_EQ(log, "Nevo users list: not adding a, the list has 3990 of 3990 bytes\n");
  EXPECT_EQ(file().size(), kUsersTextBound);
}

TEST_F(UsersListTest, NameWithControlBytesNeverReachesTheFile) {
  // The newline in the name refuses the addition before any write, so no file is made. The log
  // shows the newline as a blank.
  EXPECT_FALSE(apply("x\nalice", {.user_id = 9, .owner_id = kOwner, .replies_to_agent = true}));
  EXPECT_EQ(users_text, "");
  EXPECT_FALSE(platform::file_exists(path));
  EXPECT_EQ(log, "Nevo users list: not adding x alice, the name holds control bytes\n");
}

TEST_F(UsersListTest, FailedWriteKeepsTheChangeInMemory) {
  // The parent folder does not exist, so the write cannot land. The change still stays in memory
  // and the name reads as listed.
  path = dir.path + "/missing/users";
  EXPECT_TRUE(apply("dicebot", {.user_id = 9, .owner_id = kOwner, .replies_to_agent = true}));
  EXPECT_EQ(users_text, "dicebot\n");
}

}  // namespace
}  // namespace skarvel
