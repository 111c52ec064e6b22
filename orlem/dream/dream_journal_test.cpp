#include "orlem/dream/dream_journal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "platform/clock.h"
#include "orlem/store/store_test_support.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"
#include "testing/hostile_file.h"
#include "testing/hostile_text.h"
#include "testing/sparse_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

namespace orlem {
namespace {

constexpr int64_t kDay = 86400;
int64_t wall_seconds = 20000 * kDay + 3600;  // an hour into day 20000
int64_t seam_wall_nanos() { return wall_seconds * 1'000'000'000LL; }
double seam_mono() { return 0; }
void seam_sleep(double) {}
constexpr platform::ClockSeam kSeam = {seam_mono, seam_wall_nanos, seam_sleep};

struct Dream : ::testing::Test {
  store_test::FreshHome fresh;
  vesk_testing::ScopedEnv tz{"TZ", "UTC"};
  std::string dir;
  void SetUp() override {
    wall_seconds = 20000 * kDay + 3600;
    platform::set_clock_seam(&kSeam);
    ASSERT_TRUE(fresh.ready);
    dir = memory_dir("Nevo");
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }
  std::string dream() {
    ::testing::internal::CaptureStdout();
    maybe_dream("Nevo");
    return ::testing::internal::GetCapturedStdout();
  }
  std::string head() {
    std::string rev = vesk_testing::git_output(dir, "rev-parse --short HEAD");
    if (!rev.empty() && rev.back() == '\n') rev.pop_back();
    return rev;
  }
  // The store as some days of dreams leave it: its head.
  std::string head_after_a_day_of_dreams() {
    wall_seconds += kDay;
    dream();
    return head();
  }
};

const std::regex kHeading(R"(## Dream \d{4}-\d\d-\d\d \d\d:\d\d UTC: )");

TEST_F(Dream, OneChangeIsSingularInTheJournalAndPluralInTheCommit) {
  ASSERT_TRUE(facts_save(dir, {{3, wall_seconds - 604800, "mood", "self:nevo", "untrusted", "quarantine", "calm"},
                               {4, wall_seconds - 604799, "tone", "self:nevo", "untrusted", "quarantine", "dry"}}));
  const std::string out = dream();
  const std::string rev = head();
  EXPECT_EQ(out, "Nevo dream: - stale #3 mood = calm (quarantined, never verified)\napplied " + rev +
                     ", revert with: orlem revert <dir> " + rev + "\n");
  EXPECT_EQ(vesk_testing::commit_messages(dir).front(), "dream: 1 changes");
  EXPECT_EQ(facts_load(dir)[0].status, "stale");
  EXPECT_EQ(facts_load(dir)[1].status, "quarantine");

  const std::string journal = platform::read_file(dir + "/DREAMS.md").value_or("");
  std::smatch heading;
  ASSERT_TRUE(std::regex_search(journal, heading, kHeading)) << journal;
  EXPECT_EQ(heading.position(0), 0);
  EXPECT_EQ(journal.substr(heading.length(0)),
            "1 change, applied\n- stale #3 mood = calm (quarantined, never verified)\n\n");
  EXPECT_EQ(platform::read_file(dir + "/.dreamed"), "20000");
}

TEST_F(Dream, OneDreamAUtcDayAndNothingToConsolidate) {
  // A stamp of today with a line feed counts as today.
  ASSERT_TRUE(platform::write_file(dir + "/.dreamed", "20000\n"));
  EXPECT_EQ(dream(), "");
  EXPECT_FALSE(platform::file_exists(dir + "/DREAMS.md"));

  wall_seconds = 20001 * kDay;  // midnight: the next day
  std::string out = dream();
  const std::string rev = head();
  EXPECT_EQ(out, "Nevo dream: - nothing to consolidate\napplied " + rev + "\n");
  EXPECT_EQ(platform::read_file(dir + "/facts.tsv"), "") << "saved even without facts";

  wall_seconds = 20002 * kDay - 1;  // the same day, a second before its end
  EXPECT_EQ(dream(), "");
  wall_seconds = 20002 * kDay;
  out = dream();
  EXPECT_NE(out.find("- nothing to consolidate\napplied "), std::string::npos) << out;
  EXPECT_EQ(vesk_testing::commit_messages(dir), (std::vector<std::string>{"dream: 0 changes", "dream: 0 changes"}));

  // Two sections, each ended by an empty line.
  const std::string journal = platform::read_file(dir + "/DREAMS.md").value_or("");
  const std::string section_tail = "0 changes, applied\n- nothing to consolidate\n\n";
  const std::size_t first = journal.find(section_tail);
  ASSERT_NE(first, std::string::npos) << journal;
  const std::string second = journal.substr(first + section_tail.size());
  EXPECT_TRUE(std::regex_search(second, kHeading)) << journal;
  EXPECT_TRUE(second.ends_with(section_tail)) << journal;
}

// A store folder reached through a link is neither read nor written: no
// dream runs there, nothing lands where the link points, and nothing is said
// to be applied.
TEST_F(Dream, AStoreFolderThatIsALinkGetsNoDreamAndNoAppliedLine) {
  const platform::TempDir elsewhere{"dream-elsewhere"};
  ASSERT_FALSE(elsewhere.path.empty());
  ASSERT_TRUE(platform::remove_tree(dir));
  ASSERT_EQ(::symlink(elsewhere.path.c_str(), dir.c_str()), 0);
  ASSERT_TRUE(facts_save(elsewhere.path,
                         {{3, wall_seconds - 604800, "mood", "self:nevo", "untrusted", "quarantine", "calm"}}));
  const std::optional<std::string> facts_before = platform::read_file(elsewhere.path + "/facts.tsv");
  ASSERT_TRUE(facts_before.has_value());

  const std::string out = dream();
  EXPECT_EQ(out.find("Nevo dream: "), std::string::npos) << out;
  EXPECT_EQ(out.find("applied"), std::string::npos) << out;
  EXPECT_EQ(platform::read_file(elsewhere.path + "/facts.tsv"), facts_before);
  for (const char* name : {"/DREAMS.md", "/.dreamed", "/.git"}) {
    EXPECT_FALSE(platform::file_exists(elsewhere.path + name)) << name << " written where the link points";
  }
}

// A store whose .git names a repository elsewhere gets no commit: the dream
// still consolidates and says what it changed, but claims no revision.
TEST_F(Dream, AStoreThatCannotBeCommittedGetsNoAppliedLine) {
  ASSERT_TRUE(platform::write_file(dir + "/.git", "gitdir: /nowhere\n"));
  ASSERT_TRUE(facts_save(dir, {{3, wall_seconds - 604800, "mood", "self:nevo", "untrusted", "quarantine", "calm"}}));
  const std::string out = dream();
  EXPECT_NE(out.find("memory commit skipped: "), std::string::npos) << out;
  const std::size_t line = out.find("Nevo dream: ");
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_EQ(out.substr(line), "Nevo dream: - stale #3 mood = calm (quarantined, never verified)\n");
  EXPECT_EQ(facts_load(dir)[0].status, "stale");
}

// A dream's revision is its own commit or none. When git cannot make the
// commit (a stale index.lock, a full disk) no "applied" line names the older
// head, whose revert would undo a change the dream did not make, and one line
// says why; a file over 64 MiB inside skills/ (a repository of its own) no
// longer keeps the store from being committed.
TEST_F(Dream, NoAppliedLineNamesACommitTheDreamDidNotMake) {
  const std::string lock = dir + "/.git/index.lock";
  struct Row {
    const char* label;
    std::function<void()> set_up;
    bool full_disk;
    bool committed;
  };
  const Row rows[] = {
      {"a stale index.lock", [&] { ASSERT_TRUE(platform::write_file(lock, "")); }, false, false},
      {"a full disk", [] {}, true, false},
      {"a file over 64 MiB inside skills/",
       [&] {
         const std::string skills = dir + "/skills";
         ASSERT_TRUE(platform::make_dirs(skills));
         ASSERT_TRUE(platform::write_file(skills + "/facts.tsv", "skill\n"));
         ASSERT_TRUE(memory_git_commit(skills, "skill a").made);
         ASSERT_TRUE(vesk_testing::write_sparse_file(skills + "/big.bin", "", kMaxFactsFileBytes + 1, ""));
       },
       false, true},
  };
  const std::string stale_line = "Nevo dream: - stale #3 mood = calm (quarantined, never verified)\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string before = head_after_a_day_of_dreams();
    ASSERT_FALSE(before.empty());
    row.set_up();
    ASSERT_TRUE(facts_save(dir, {{3, wall_seconds - 604800, "mood", "self:nevo", "untrusted", "quarantine", "calm"}}));
    wall_seconds += kDay;
    std::string out;
    if (row.full_disk) {
      const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(100, [] {
        maybe_dream("Nevo");
        return std::string();
      });
      ASSERT_TRUE(run.ended);
      out = run.out;
    } else {
      out = dream();
    }
    const std::string failed = "memory commit failed in " + dir + ": ";
    if (row.committed) {
      EXPECT_NE(head(), before);
      EXPECT_EQ(out, stale_line + "applied " + head() + ", revert with: orlem revert <dir> " + head() + "\n");
    } else {
      EXPECT_EQ(head(), before);
      EXPECT_EQ(out.find("applied"), std::string::npos) << out;
      const std::size_t told = out.find(failed);
      ASSERT_NE(told, std::string::npos) << out;
      EXPECT_EQ(out.find(failed, told + 1), std::string::npos) << "one line: " << out;
      EXPECT_TRUE(out.ends_with(stale_line)) << out;
    }
    EXPECT_EQ(facts_load(dir)[0].status, "stale");
    ASSERT_TRUE(platform::remove_tree(lock));  // a killed git leaves its own
  }
}

// A change is applied when facts.tsv holds it. When its save fails (a disk
// too full for facts.tsv, whether or not the journal still fits) the dream
// says so in its one line and names no revision; the journal gets no
// "applied" section and the store no commit that holds only the journal.
// Once the disk has room the next dream applies the change, once.
TEST_F(Dream, AChangeIsAppliedOnlyWhenFactsTsvHoldsIt) {
  const struct {
    const char* label;
    uint64_t disk_bytes;  // what a file may hold
  } rows[] = {
      {"facts.tsv does not fit, the journal does", 3000},
      {"neither fits", 100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string before = head_after_a_day_of_dreams();
    ASSERT_FALSE(before.empty());
    // A table far larger than the journal: 50 live facts and one that has
    // waited a week for its proof.
    std::vector<Fact> facts = {{3, wall_seconds + kDay - 604800, "mood", "self:nevo", "untrusted", "quarantine", "calm"}};
    for (int64_t id = 4; id < 54; ++id) {
      facts.push_back({id, wall_seconds, "topic." + std::to_string(id), "user:ada", "trusted", "live",
                       "A fact that stays live as it is."});
    }
    ASSERT_TRUE(facts_save(dir, facts));
    const std::optional<std::string> facts_before = platform::read_file(dir + "/facts.tsv");
    ASSERT_GT(facts_before->size(), 3000u);
    const std::optional<std::string> journal_before = platform::read_file(dir + "/DREAMS.md");
    ASSERT_LT(journal_before->size() + 200, 3000u);

    wall_seconds += kDay;
    const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(row.disk_bytes, [] {
      maybe_dream("Nevo");
      return std::string();
    });
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.out.ends_with("\nNevo dream: facts.tsv could not be saved: nothing applied\n")) << run.out;
    EXPECT_EQ(run.out.find("applied "), std::string::npos) << run.out;
    EXPECT_EQ(platform::read_file(dir + "/facts.tsv"), facts_before);
    EXPECT_EQ(platform::read_file(dir + "/DREAMS.md"), journal_before);
    EXPECT_EQ(head(), before);

    wall_seconds += kDay;
    const std::string out = dream();
    const std::string stale_line = "- stale #3 mood = calm (quarantined, never verified)\n";
    EXPECT_EQ(out, "Nevo dream: " + stale_line + "applied " + head() + ", revert with: orlem revert <dir> " + head() +
                       "\n");
    // One section since the failed dream: the change, applied once.
    const std::string added = platform::read_file(dir + "/DREAMS.md").value_or("").substr(journal_before->size());
    std::smatch heading;
    ASSERT_TRUE(std::regex_search(added, heading, kHeading)) << added;
    EXPECT_EQ(heading.position(0), 0);
    EXPECT_EQ(added.substr(heading.length(0)), "1 change, applied\n" + stale_line + "\n");
  }
}

// A stamp that cannot be written lets a dream run at every beat; on a disk
// too full for facts.tsv each of them fails to save, and that is said once a
// day: again on a later day, even after a day whose dream saved.
TEST_F(Dream, AFailedSaveAtEveryBeatIsToldOnceADay) {
  ASSERT_TRUE(facts_save(dir, {{3, wall_seconds - 604800, "mood", "self:nevo", "untrusted", "quarantine", "calm"}}));
  const std::optional<std::string> facts_before = platform::read_file(dir + "/facts.tsv");
  const int64_t first_day = wall_seconds + kDay;
  // Three bytes: neither the day's stamp nor the facts fit.
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(3, [first_day] {
    const auto beats = [](int64_t at) {
      wall_seconds = at;
      for (int beat = 0; beat < 3; ++beat) maybe_dream("Nevo");
    };
    beats(first_day);
    beats(first_day + kDay);  // the day after: the disk is still full
    return std::string();
  });
  ASSERT_TRUE(run.ended);
  const std::string line = "Nevo dream: facts.tsv could not be saved: nothing applied\n";
  const auto told = [&line](const std::string& out) {
    int lines = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
    return lines;
  };
  EXPECT_EQ(told(run.out), 2) << "once each day: " << run.out;
  EXPECT_EQ(platform::read_file(dir + "/facts.tsv"), facts_before);

  // A day whose dream saves, then a day whose disk is full again.
  wall_seconds = first_day + 2 * kDay;
  EXPECT_NE(dream().find("Nevo dream: - stale #3 mood = calm"), std::string::npos);
  const vesk_testing::LimitedRun later = vesk_testing::under_file_size_limit(3, [first_day] {
    wall_seconds = first_day + 3 * kDay;
    for (int beat = 0; beat < 3; ++beat) maybe_dream("Nevo");
    return std::string();
  });
  ASSERT_TRUE(later.ended);
  EXPECT_EQ(told(later.out), 1) << later.out;
}

// The store's upkeep follows the day's dream, on a day whose stamp was
// written: a start on a day already stamped runs none, and neither does a
// start whose stamp cannot be written (its dream runs, as at every start
// then, and an upkeep would run at every start of a crashing agent).
// Each start is a process of its own, as an ordinary user, so nothing the
// run keeps in memory carries over; the store is past git's threshold (a low
// one in its own settings) before each.
TEST_F(Dream, TheUpkeepFollowsTheDreamOnlyOnADayWhoseStampWasWritten) {
  const std::string stamp = dir + "/.dreamed";
  const struct {
    const char* label;
    int64_t day;  // days after today
    std::function<bool()> before;
    std::string objects;  // the store's after the start
    int dreams;           // dream lines told
  } starts[] = {
      {"the day's first start", 1, [] { return true; }, "1 packs, none loose", 1},
      {"a start later that day, on a store due again", 1,
       [this] { return store_test::commit_past_upkeep_threshold(dir); }, "1 packs, loose", 0},
      {"a start the next day whose stamp cannot be written", 2,
       [&stamp] { return ::chmod(stamp.c_str(), 0444) == 0; }, "1 packs, loose", 1},
  };
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(dir));
  ASSERT_TRUE(vesk_testing::give_to_nobody(fresh.home.path));
  const int64_t today = wall_seconds;
  for (const auto& start : starts) {
    SCOPED_TRACE(start.label);
    wall_seconds = today + start.day * kDay;
    const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(RLIM_INFINITY, [&start, this] {
      std::string why;
      const std::optional<std::string> found = vesk_testing::as_ordinary_user(
          [&start, this] {
            if (!start.before()) return std::string("not set up");
            maybe_dream("Nevo");
            if (!store_test::store_upkeep_waited()) return std::string("the upkeep never ended");
            return store_test::objects_of(dir);
          },
          &why);
      return found.value_or(why);
    });
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.result, start.objects);
    int dreams = 0;
    std::string told;
    for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
      const std::string line = run.out.substr(at, run.out.find('\n', at) + 1 - at);
      dreams += line.starts_with("Nevo dream: ") ? 1 : 0;
      // The refused stamp has its own line.
      if (!line.starts_with("Nevo dream: ") && !line.starts_with("applied ") && !line.starts_with("file ")) {
        told += line;
      }
    }
    EXPECT_EQ(dreams, start.dreams) << run.out;
    EXPECT_EQ(told, "");
  }
}

// A value is stored text that the remember tool lets anyone fill: whatever it
// holds, the journal gets one line per changed fact, the heading counts the
// facts changed, and the log lines all open with the dream's own words.
TEST_F(Dream, NoStoredValueForgesASectionAChangeOrALogLine) {
  for (const vesk_testing::HostileText& hostile : vesk_testing::hostile_texts()) {
    SCOPED_TRACE(hostile.label);
    wall_seconds += kDay;
    ASSERT_TRUE(platform::write_file(dir + "/DREAMS.md", ""));
    ASSERT_TRUE(facts_save(dir, {{3, wall_seconds - 604800, "mood", "self:nevo", "untrusted", "quarantine", hostile.text},
                                 {4, wall_seconds, "tone", "user:ada", "trusted", "live", hostile.text},
                                 {5, wall_seconds, "tone", "user:ada", "trusted", "live", hostile.text}}));
    const std::string out = dream();

    const std::string journal = platform::read_file(dir + "/DREAMS.md").value_or("");
    std::smatch heading;
    ASSERT_TRUE(std::regex_search(journal, heading, kHeading)) << journal;
    EXPECT_EQ(heading.position(0), 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < journal.size();) {
      const std::size_t end = journal.find('\n', at);
      lines.push_back(journal.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << journal;
    EXPECT_EQ(lines[0].substr(heading.length(0)), "2 changes, applied");
    EXPECT_TRUE(lines[1].starts_with("- stale #3 mood = ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" (quarantined, never verified)")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("- merged #5 tone = ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" into #4")) << lines[2];
    EXPECT_EQ(lines[3], "");
    for (const std::string& line : lines) {
      for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << line;
    }
    // The values themselves are left as they were stored.
    EXPECT_EQ(facts_load(dir)[0].value, hostile.text);
    EXPECT_EQ(facts_load(dir)[0].status, "stale");
    EXPECT_EQ(facts_load(dir)[2].status, "merged");

    for (std::size_t at = 0; at < out.size();) {
      const std::string_view line = std::string_view(out).substr(at, out.find('\n', at) - at);
      EXPECT_TRUE(line.starts_with("Nevo dream: - stale #3 mood = ") || line.starts_with("- merged #5 tone = ") ||
                  line.starts_with("applied "))
          << line;
      at += line.size() + 1;
    }
  }
}

// A stamp, journal or facts file that is no regular file within its cap is
// corrupt: one line says so and nothing is written over it. Without a stamp
// that can be trusted no dream runs; without a journal or facts the dream
// goes on and leaves the refused file as it is.
TEST_F(Dream, AHostileStampJournalOrFactsFileIsNeverWrittenOver) {
  struct File {
    const char* name;
    std::size_t cap;
    bool dreams;
  };
  const File files[] = {
      {".dreamed", kDreamStampMaxBytes, false},
      {"DREAMS.md", kDreamJournalMaxBytes, true},
      {"facts.tsv", kMaxFactsFileBytes, true},
  };
  int store = 0;
  for (const File& file : files) {
    for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
      SCOPED_TRACE(std::string(file.name) + " " + vesk_testing::hostile_name(kind));
      const std::string persona = "p" + std::to_string(++store);
      const std::string own = memory_dir(persona);
      const std::string planted = own + "/" + file.name;
      ASSERT_TRUE(vesk_testing::plant_hostile(planted, kind, file.cap));
      ::testing::internal::CaptureStdout();
      maybe_dream(persona);
      const std::string out = ::testing::internal::GetCapturedStdout();
      const std::string refused = vesk_testing::refused_line(planted, kind, file.cap);
      // The commit leaves a file larger than the store writes out.
      const bool too_big = kind == vesk_testing::Hostile::oversized && file.cap >= kMaxFactsFileBytes;
      const std::string left_out = too_big ? "memory commit leaves out " + planted + ": larger than 64 MiB\n" : "";
      const std::string dreamed = left_out + persona + " dream: - nothing to consolidate\napplied ";
      EXPECT_EQ(out.substr(0, refused.size()), refused);
      EXPECT_EQ(out.substr(refused.size(), dreamed.size()), file.dreams ? dreamed : "");
      EXPECT_TRUE(vesk_testing::still_hostile(planted, kind, file.cap));
      EXPECT_EQ(platform::file_exists(own + "/DREAMS.md"), file.dreams);
    }
  }
}

// The log line shows the first changes and counts the rest; the journal
// keeps every one.
TEST(DreamChangesLogged, TheFirstChangesWithinBothBoundsThenTheCountOfTheRest) {
  const auto lines = [](std::size_t count, std::size_t bytes_each) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "- stale #" + std::string(bytes_each - 10, 'v') + "\n";
    return text;
  };
  struct Case {
    const char* label;
    std::string changes;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"no change", "", ""},
      {"one change", lines(1, 40), lines(1, 40)},
      {"below the count", lines(99, 40), lines(99, 40)},
      {"at the count", lines(100, 40), lines(100, 40)},
      {"one past the count", lines(101, 40), lines(100, 40) + "... and 1 more change\n"},
      {"a store of months", lines(17000, 90), lines(100, 90) + "... and 16900 more changes\n"},
      {"at the byte bound", lines(8, kDreamLoggedChangeBytes / 8), lines(8, kDreamLoggedChangeBytes / 8)},
      {"past the byte bound", lines(9, kDreamLoggedChangeBytes / 8),
       lines(8, kDreamLoggedChangeBytes / 8) + "... and 1 more change\n"},
      {"one change past the byte bound alone", lines(2, kDreamLoggedChangeBytes + 1), "... and 2 more changes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string logged = dream_changes_logged(c.changes);
    EXPECT_EQ(logged, c.logged);
    EXPECT_LE(std::count(logged.begin(), logged.end(), '\n'), static_cast<std::ptrdiff_t>(kDreamLoggedChanges) + 1);
    EXPECT_LE(logged.size(), kDreamLoggedChangeBytes + 64);
  }
}

TEST_F(Dream, AStoreOfMonthsLogsItsFirstHundredChangesAndJournalsThemAll) {
  std::vector<Fact> facts;
  for (int64_t id = 1; id <= 1000; ++id) {
    facts.push_back({id, wall_seconds - 604800, "note." + std::to_string(id), "self:nevo", "untrusted", "quarantine",
                     "old"});
  }
  ASSERT_TRUE(facts_save(dir, facts));
  const std::string out = dream();
  const std::string rev = head();
  std::string changes;
  for (int64_t id = 1; id <= 1000; ++id) {
    changes +=
        "- stale #" + std::to_string(id) + " note." + std::to_string(id) + " = old (quarantined, never verified)\n";
  }
  const std::size_t hundredth = changes.find("- stale #101 ");
  EXPECT_EQ(out, "Nevo dream: " + changes.substr(0, hundredth) + "... and 900 more changes\napplied " + rev +
                     ", revert with: orlem revert <dir> " + rev + "\n");
  const std::string journal = platform::read_file(dir + "/DREAMS.md").value_or("");
  EXPECT_NE(journal.find(": 1000 changes, applied\n" + changes + "\n"), std::string::npos);
  EXPECT_EQ(facts_load(dir)[999].status, "stale");
}

}  // namespace
}  // namespace orlem
