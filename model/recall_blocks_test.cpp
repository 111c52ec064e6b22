/*
 * Tests playbook recall and the taskflow goals block against a persona store under a temporary
 * HOME. The recall tests trace the scoring rules row by row, break ties by name order, and show
 * that the kept copies still see edits, additions and removals on the next call. They also check
 * the cut at a character boundary, the creation of the directory, and the default persona. The
 * goals tests show which task rows count as open. The language reference text is pinned by its
 * size, hash, line count and pieces.
 */
#include "model/recall_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "model/language_reference.h"
#include "model/prefix_slot.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/settled_file.h"
#include "testing/test_server.h"

namespace model {
namespace {

using vesk_testing::ScopedEnv;

class RecallBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    ASSERT_TRUE(platform::make_dirs(store()));
  }
  // Both functions map bot "Nevo" to this store under HOME.
  std::string store() const { return home.path + "/.local/share/nevo/orlem"; }
  void playbook(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(platform::make_dirs(store() + "/playbooks"));
    ASSERT_TRUE(platform::write_file(store() + "/playbooks/" + name, text));
  }
  // out starts as "<", so a test can see whether a block was appended or nothing.
  std::string recall(std::string_view message) const {
    std::string out = "<";
    playbook_recall("Nevo", message, out);
    return out;
  }
  std::string goals(std::string_view bot = "Nevo") const {
    std::string out = "<";
    taskflow_goals_block(bot, out);
    return out;
  }

  platform::TempDir home{"recall"};
  // Declared after home, so HOME names a directory that already exists.
  ScopedEnv home_env{"HOME", home.path.c_str()};
};

TEST_F(RecallBlocks, PlaybookScores) {
  struct Row {
    const char* label;
    const char* name;
    const char* text;
    const char* message;
    bool recalled;
  };
  // Traces: in the first row "deploy" and "staging" hit the name, giving 2 × 4 = 8, and "the" is
  // too short. In the blog-tips row the name gives 8, but "tips" (4 bytes) gets no body hit.
  // "DEPLOY" folds to hit "Deploy.md" for 4.
  const Row rows[] = {
      {"two name hits score 8", "deploy-staging.md", "Run the script.", "please deploy the staging server", true},
      {"two body hits score 2", "notes.md", "the server and the cluster", "restart server and cluster", false},
      {"three body hits score 3", "notes.md", "the server, cluster and queue", "restart server, cluster, queue!",
       true},
      {"a repeated word counts each time", "notes.md", "the server", "server server server", true},
      {"three-letter words never count", "git-log.md", "git log", "git log git log git log", false},
      {"four letters count against names only", "blog-tips.md", "tips tips tips", "blog tips", true},
      {"four letters do not count against text", "notes.md", "blog tips", "blog tips blog tips", false},
      {"letters fold", "Deploy.md", "x", "DEPLOY", true},
      {"an empty message", "deploy.md", "deploy", "", false},
      {"only .md files", "deploy.txt", "deploy", "deploy deploy", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The copies kept across calls are static in playbook_recall, so each row's new file has to be
    // caught by the version check, not served from a stale copy.
    ASSERT_TRUE(platform::remove_tree(store() + "/playbooks"));
    playbook(row.name, row.text);
    const std::string name(row.name);
    // The slug is the name without ".md"; the texts have no outer blanks and stay under 1100
    // bytes, so they appear as written.
    const std::string block = "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (" + name.substr(0, name.size() - 3) + "):\n" +
                              row.text + "\n";
    EXPECT_EQ(recall(row.message), row.recalled ? block : "<");
  }
}

TEST_F(RecallBlocks, TheBestPlaybookWinsAndTiesGoToTheFirstName) {
  playbook("b-deploy.md", "deploy notes");
  playbook("a-deploy.md", "  \n deploy notes\t\n");
  playbook("c-release.md", "release notes");
  // a-deploy and b-deploy both score 4 for the name plus 1 for the body, 5 in all, and a-deploy
  // wins on name order with its text trimmed.
  EXPECT_EQ(recall("deploy"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (a-deploy):\ndeploy notes\n");
  // c-release: "release" counted twice, each worth 4 for the name and 1 for the body, gives 10 and
  // beats the deploy files' 5.
  EXPECT_EQ(recall("deploy the release release"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (c-release):\nrelease notes\n");
}

// Playbooks read on an earlier turn and unchanged since are kept; an edit
// (even one of the same size), an added and a removed file still count on
// the very next turn.
TEST_F(RecallBlocks, EveryChangeToThePlaybooksCountsOnTheNextTurn) {
  const std::string dir = store() + "/playbooks/";
  const auto settle = [&](const std::string& name, long seconds_ago = 3600) {
    ASSERT_TRUE(vesk_testing::settle_file(dir + name, seconds_ago));
  };
  playbook("deploy.md", "deploy steps one");
  settle("deploy.md");
  EXPECT_EQ(recall("deploy"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (deploy):\ndeploy steps one\n");
  EXPECT_EQ(recall("deploy"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (deploy):\ndeploy steps one\n");

  playbook("deploy.md", "deploy steps two");
  // This edit keeps the file's size, so it is settled to a different age than the first version.
  settle("deploy.md", 7200);
  EXPECT_EQ(recall("deploy"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (deploy):\ndeploy steps two\n")
      << "an edit of the same size";

  playbook("a-deploy.md", "deploy first");
  settle("a-deploy.md");
  // a-deploy.md ties deploy.md at 5 and sorts first by byte order.
  EXPECT_EQ(recall("deploy"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (a-deploy):\ndeploy first\n")
      << "an added playbook";

  ASSERT_TRUE(platform::remove_tree(dir + "a-deploy.md"));
  EXPECT_EQ(recall("deploy"), "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (deploy):\ndeploy steps two\n")
      << "a removed playbook";
}

TEST_F(RecallBlocks, ALongPlaybookIsCutOnACharacterBoundary) {
  std::string text = "x";
  while (text.size() < 5000) text += "\xE2\x82\xAC";  // three-byte characters
  playbook("deploy.md", text);
  const std::string block = recall("deploy");
  const std::string head = "<\nRECALLED PROCEDURAL SKILL PLAYBOOK (deploy):\n";
  ASSERT_TRUE(block.starts_with(head));
  // Byte 1100 falls inside a character: 1099 bytes stay.
  EXPECT_EQ(block.substr(head.size()), text.substr(0, 1099) + "\n");
}

TEST_F(RecallBlocks, TheDirectoryIsMadeAndADefaultPersonaServesNoName) {
  // With no playbooks nothing is appended, but the directory is still made.
  EXPECT_EQ(recall("deploy"), "<");
  EXPECT_TRUE(platform::is_directory(store() + "/playbooks"));
  std::string out;
  playbook_recall("", "deploy", out);
  // An empty bot name uses the default persona's store.
  EXPECT_TRUE(platform::is_directory(home.path + "/.local/share/kestel/orlem/playbooks"));
}

TEST_F(RecallBlocks, OpenGoalsOfTheTaskFile) {
  // Row 3's "Open" does not match, row 6 has only three fields, row 4's empty notes get no
  // parentheses, and the five-line cap drops rows 9 and 10.
  ASSERT_TRUE(platform::write_file(store() + "/taskflow.tsv",
                                   "1\topen\t100\tship the release\tbuilt\n"
                                   "2\tdone\t100\tdone already\t\n"
                                   "3\tOpen\t100\tcapital state\t\n"
                                   "4\topen\t100\tno notes\t\n"
                                   "5\topen\t100\tfour fields\n"
                                   "6\topen\t100\n"
                                   "7\topen\t100\tg7\tn7\n"
                                   "8\topen\t100\tg8\t\n"
                                   "9\topen\t100\tg9\t\n"
                                   "10\topen\t100\tg10\t\n"));
  EXPECT_EQ(goals(),
            "<\nACTIVE TASKFLOW GOALS (update with task_flow when relevant):\n"
            "  - #1: ship the release (built)\n"
            "  - #4: no notes\n"
            "  - #5: four fields\n"
            "  - #7: g7 (n7)\n"
            "  - #8: g8\n");
}

TEST_F(RecallBlocks, NoOpenGoalsNoBlock) {
  // No file, a blank file, and a file with only done rows each give no block at all, not even the
  // header.
  EXPECT_EQ(goals(), "<");
  ASSERT_TRUE(platform::write_file(store() + "/taskflow.tsv", " \n\t\n"));
  EXPECT_EQ(goals(), "<");
  ASSERT_TRUE(platform::write_file(store() + "/taskflow.tsv", "1\tdone\t1\tg\t\n"));
  EXPECT_EQ(goals(), "<");
}

TEST(LanguageReference, SevenLinesAppended) {
  std::string out = "<";
  language_reference_text(out);
  ASSERT_TRUE(out.starts_with("<OFFICIAL ZORLAN LANGUAGE & API REFERENCE (Ferrow's native AOT language; compiler "
                              "`zrc`):\n- Dialects: `.zr` uses indentation layout"));
  // One byte for the leading "<", plus the text.
  EXPECT_EQ(out.size(), 1 + 1506u);
  // Every byte counts: the model is told this text word for word.
  EXPECT_EQ(prefix_hash(std::string_view(out).substr(1)), 2563119860983121990ULL);
  std::size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 7u);
  EXPECT_TRUE(out.ends_with("Always test your code with `zrc_run` before replying!\n"));
  EXPECT_NE(out.find("\n- Arrays & Slices (POSTFIX brackets ALWAYS \xE2\x80\x94 NEVER write Go-style `[]int` or "
                     "`[][]int`!):\n"),
            std::string::npos);
}

}  // namespace
}  // namespace model
