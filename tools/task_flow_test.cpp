/*
 * Drives the task_flow tool through run_tool with a pinned clock and a test persona home. Each
 * case checks both the answer text and the exact bytes left in taskflow.tsv. The cases cover a
 * scratch base versus the persona's store, and commands run against a file that mixes valid and
 * malformed rows. They also cover note cutting, a last row without a line feed, a read-only store,
 * a folder standing where the file belongs, and ids at the top of the 64-bit range.
 */
#include "tools/task_flow.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "tools/planning_test_support.h"
#include "tools/run_tool.h"

namespace tools {
namespace {

using planning_test::PlanningHome;

// Fixed wall time in seconds; every "created" field written while the fixed clock is installed
// equals kTime.
constexpr int64_t kNow = 1765800000;

// Seam functions: the monotonic clock stands still and sleeping returns at once.
double fixed_mono() { return 100.0; }
// Five nanoseconds past kNow; the expected rows show they are dropped and only whole seconds are
// stored.
int64_t fixed_wall_nanos() { return kNow * 1000000000LL + 5; }
void no_sleep(double) {}
const platform::ClockSeam kFixedClock{fixed_mono, fixed_wall_nanos, no_sleep};

// Installs the fixed clock for the scope of one test and clears the seam again on destruction. It
// must be constructed before any add, or the created field would carry the real time.
struct FixedClock {
  FixedClock() { platform::set_clock_seam(&kFixedClock); }
  ~FixedClock() { platform::set_clock_seam(nullptr); }
};

// Calls the tool by name through the executor with an empty third argument, returning only what it
// appended.
std::string flow(const std::string& base, const std::string& argument) {
  std::string out;
  run_tool("Task_Flow", argument, "", base, out);
  return out;
}

const std::string kTime = std::to_string(kNow);

// With a scratch base the file lands in the base folder. The last check shows the persona's store
// folder is never even created. " LIST " works because the argument is trimmed and "list" is
// matched in any case.
TEST(TaskFlow, AddDoneAndListUnderAScratchBase) {
  PlanningHome persona("Kestel");
  FixedClock clock;
  platform::TempDir base("tfbase");
  const std::string file = base.path + "/taskflow.tsv";
  EXPECT_EQ(flow(base.path, "list"), "(no TaskFlow goals tracked yet)");
  EXPECT_EQ(flow(base.path, "add:Verify multi-tool harness"),
            "ok: created TaskFlow #1 (open): Verify multi-tool harness");
  EXPECT_EQ(platform::read_file(file), "1\topen\t" + kTime + "\tVerify multi-tool harness\t\n");
  EXPECT_EQ(flow(base.path, "done:1"), "ok: TaskFlow #1 completed.");
  EXPECT_EQ(platform::read_file(file), "1\tdone\t" + kTime + "\tVerify multi-tool harness\t\n");
  EXPECT_EQ(flow(base.path, " LIST "), "TASKFLOW GOALS:\n# 1 [done] Verify multi-tool harness\n");
  EXPECT_FALSE(platform::is_directory(persona.store("kestel")));
}

TEST(TaskFlow, CommandsOnAListOfRows) {
  PlanningHome persona("Kestel");
  FixedClock clock;
  // The malformed rows are chosen so that next_id and update_task must skip them. "x9" and the
  // empty id do not parse, so the next id is 8. The row with three fields is kept but never listed
  // or matched. The blank line is dropped by any rewrite. Row 3 carries a sixth field, which a
  // rewrite of that row loses.
  const std::string rows_text =
      "7\topen\t100\tShip the build\t\n"
      "x9\topen\t101\tnot a task id\t\n"
      "\topen\t102\tno id\t\n"
      "3\topen\t103\tWrite notes\told note\textra\n"
      "only\tthree\tfields\n"
      "\n"
      "2\topen\t104\tReview\t\n";
  // A row with an empty expected file means the file must still equal rows_text after the command.
  const struct {
    const char* label;
    std::string argument;
    std::string answer;
    std::string file;  // empty: unchanged
  } rows[] = {
      {"add after the largest id", "Add:x y z", "ok: created TaskFlow #8 (open): x y z",
       rows_text + "8\topen\t" + kTime + "\tx y z\t\n"},
      {"goal too short", "add:  ab ", "task_flow error: empty goal.", ""},
      {"tab and line feed become blanks", "add:one\ttwo\nthree", "ok: created TaskFlow #8 (open): one two three",
       rows_text + "8\topen\t" + kTime + "\tone two three\t\n"},
      {"goal cut at 240 bytes", "add:" + std::string(300, 'g'), "ok: created TaskFlow #8 (open): " + std::string(240, 'g'),
       rows_text + "8\topen\t" + kTime + "\t" + std::string(240, 'g') + "\t\n"},
      {"step with a note", "step:2:half way there", "ok: TaskFlow #2 updated.",
       "7\topen\t100\tShip the build\t\nx9\topen\t101\tnot a task id\t\n\topen\t102\tno id\t\n"
       "3\topen\t103\tWrite notes\told note\textra\nonly\tthree\tfields\n2\topen\t104\tReview\thalf way there\n"},
      {"step without a note", "Step: 3 ", "ok: TaskFlow #3 updated.",
       "7\topen\t100\tShip the build\t\nx9\topen\t101\tnot a task id\t\n\topen\t102\tno id\t\n"
       "3\topen\t103\tWrite notes\told note\nonly\tthree\tfields\n2\topen\t104\tReview\t\n"},
      {"done with a note", "done:3:shipped", "ok: TaskFlow #3 completed.",
       "7\topen\t100\tShip the build\t\nx9\topen\t101\tnot a task id\t\n\topen\t102\tno id\t\n"
       "3\tdone\t103\tWrite notes\tshipped\nonly\tthree\tfields\n2\topen\t104\tReview\t\n"},
      {"done keeps the old note", "Done:3", "ok: TaskFlow #3 completed.",
       "7\topen\t100\tShip the build\t\nx9\topen\t101\tnot a task id\t\n\topen\t102\tno id\t\n"
       "3\tdone\t103\tWrite notes\told note\nonly\tthree\tfields\n2\topen\t104\tReview\t\n"},
      {"ids compare as text", "done:02", "task_flow error: #02 not found.", ""},
      {"no such id", "done:9", "task_flow error: #9 not found.", ""},
      {"a leading colon stays in the id", "done::2", "task_flow error: #:2 not found.", ""},
      {"capitals are no command", "ADD:xyz", "task_flow error: use 'add:goal', 'step:id:progress', 'done:id', or 'list'.",
       ""},
      {"list", "list",
       "TASKFLOW GOALS:\n# 7 [open] Ship the build\n# x9 [open] not a task id\n#  [open] no id\n"
       "# 3 [open] Write notes \xE2\x80\x94 old note\n# 2 [open] Review\n",
       ""},
  };
  // Each row gets a fresh folder and file, so no row sees another's changes.
  for (const auto& row : rows) {
    platform::TempDir base("tfbase");
    const std::string file = base.path + "/taskflow.tsv";
    ASSERT_TRUE(platform::write_file(file, rows_text));
    EXPECT_EQ(flow(base.path, row.argument), row.answer) << row.label;
    EXPECT_EQ(platform::read_file(file), row.file.empty() ? rows_text : row.file) << row.label;
  }
}

// The hand-edited row lacks its final line feed, and add must supply one before appending. The
// note is 219 'n's followed by a two-byte character, 221 bytes in all, against a limit of 220. The
// cut cannot split the character, so the note keeps exactly the 219 'n's, and the tab and "tail"
// after them are lost too.
TEST(TaskFlow, NotesAreCutAndALastLineWithoutLineFeedStaysApart) {
  PlanningHome persona("Kestel");
  FixedClock clock;
  platform::TempDir base("tfbase");
  const std::string file = base.path + "/taskflow.tsv";
  ASSERT_TRUE(platform::write_file(file, "4\topen\t9\tEdited by hand\t"));
  EXPECT_EQ(flow(base.path, "add:next goal"), "ok: created TaskFlow #5 (open): next goal");
  EXPECT_EQ(platform::read_file(file), "4\topen\t9\tEdited by hand\t\n5\topen\t" + kTime + "\tnext goal\t\n");
  EXPECT_EQ(flow(base.path, "step:5:" + std::string(219, 'n') + "\xC3\xA9\ttail"), "ok: TaskFlow #5 updated.");
  EXPECT_EQ(platform::read_file(file), "4\topen\t9\tEdited by hand\t\n5\topen\t" + kTime + "\tnext goal\t" +
                                           std::string(219, 'n') + "\n");
  // The goal is five bytes though only three characters, so it passes the three-byte minimum.
  EXPECT_EQ(flow(base.path, "add:\xC3\xA9t\xC3\xA9"), "ok: created TaskFlow #6 (open): \xC3\xA9t\xC3\xA9");
}

// Without a scratch base the path is the persona store's file, and an empty persona name maps to
// the "kestel" store. A base under /tmp is taken as a scratch base for any persona.
TEST(TaskFlow, TheStoreFileAndAReadOnlyStore) {
  PlanningHome persona("Kestel");
  FixedClock clock;
  const std::string texel = "/srv/texel-corpus";
  const std::string file = persona.store("kestel") + "/taskflow.tsv";
  std::string path;
  taskflow_file(texel, "", path);
  EXPECT_EQ(path, file);
  taskflow_file("/tmp/base", "Nevo", path);
  EXPECT_EQ(path, "/tmp/base/taskflow.tsv");

  EXPECT_EQ(flow(texel, "add:Keep the store tidy"), "ok: created TaskFlow #1 (open): Keep the store tidy");
  const std::string kept = "1\topen\t" + kTime + "\tKeep the store tidy\t\n";
  ASSERT_EQ(platform::read_file(file), kept);
  {
    // Makes the store folder read-only for this block. Where that cannot be done (as root on some
    // file systems) the rest of the test is skipped.
    planning_test::FrozenDir frozen(persona.store("kestel"));
    if (!frozen.frozen) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    // Every writing command must report the failure and leave the file as it was, while list,
    // which only reads, still works.
    EXPECT_EQ(flow(texel, "add:another goal"), "task_flow error: write failed.");
    EXPECT_EQ(flow(texel, "done:1"), "task_flow error: write failed.");
    EXPECT_EQ(flow(texel, "step:1:note"), "task_flow error: write failed.");
    EXPECT_EQ(platform::read_file(file), kept);
    EXPECT_EQ(flow(texel, "list"), "TASKFLOW GOALS:\n# 1 [open] Keep the store tidy\n");
  }
  // A successful add in the store leaves no commit behind.
  EXPECT_EQ(planning_test::commit_subjects(persona.store("kestel")), "");  // the task list is not versioned
}

// A folder at the file's path is not a missing file, so the file is marked not rewritable. List
// shows the empty message, add refuses to write, and the folder is left in place. No clock is
// needed because no add succeeds.
TEST(TaskFlow, AFileThatCannotBeReadWholeIsNeverRewritten) {
  PlanningHome persona("Kestel");
  platform::TempDir base("tfbase");
  ASSERT_TRUE(platform::make_dirs(base.path + "/taskflow.tsv"));  // a folder where the file belongs
  EXPECT_EQ(flow(base.path, "list"), "(no TaskFlow goals tracked yet)");
  EXPECT_EQ(flow(base.path, "add:a goal"), "task_flow error: write failed.");
  EXPECT_TRUE(platform::is_directory(base.path + "/taskflow.tsv"));
}

// Ids at the top of int64. When the largest id is INT64_MAX no id is left and the file stays byte
// for byte. An id one past 64 bits does not parse, so it counts as no id and the next is 1.
TEST(TaskFlow, AnAddPastTheLargestIdIsRefusedAndTheFileLeftWhole) {
  PlanningHome persona("Kestel");
  FixedClock clock;
  platform::TempDir base("tfbase");
  const std::string file = base.path + "/taskflow.tsv";
  struct Case {
    const char* label;
    std::string rows;
    std::string answer;
  };
  const std::string last = "9223372036854775807\topen\t100\tthe last id\t\n";
  const Case cases[] = {
      {"the largest id there is", last, "task_flow error: no task id is left."},
      {"among smaller ones", "4\topen\t100\tfour\t\n" + last, "task_flow error: no task id is left."},
      {"an id past 64 bits does not count", "9223372036854775808\topen\t100\tno id\t\n",
       "ok: created TaskFlow #1 (open): one more"},
      {"one below it", "9223372036854775806\topen\t100\talmost\t\n",
       "ok: created TaskFlow #9223372036854775807 (open): one more"},
  };
  // The file is rewritten before each case, and the file is compared only for the refused adds.
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::write_file(file, c.rows));
    EXPECT_EQ(flow(base.path, "add:one more"), c.answer) << c.label;
    if (c.answer.starts_with("task_flow error")) {
      EXPECT_EQ(platform::read_file(file), c.rows) << c.label;
    }
  }
  // The file now holds the last case's row plus the new row with id INT64_MAX; done matches it as
  // text.
  EXPECT_EQ(flow(base.path, "done:9223372036854775807"), "ok: TaskFlow #9223372036854775807 completed.");
}

}  // namespace
}  // namespace tools
