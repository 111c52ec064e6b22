/*
 * Drives scrub_orlem against stores planted by hand under a fresh home. It checks each store's
 * surviving bytes, the printed summary and the commits, and that a second pass rewrites nothing.
 * The Scrub fixture captures stdout around each pass, and the free helpers build fact rows, list
 * fact values and take stamps of files by inode and modification time. Other cases cover a skill
 * rule bound to one persona, a store without files, refused hostile files, and a disk too full to
 * take the rewrite.
 */
#include "orlem/scrub/scrub_orlem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/store_test_support.h"
#include "platform/files.h"
#include "env/critic/pending_turns.h"
#include "env/tmap/tmap_table.h"
#include "model/persona_notes.h"
#include "platform/temp.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"

namespace orlem {
namespace {

using vesk_testing::commit_messages;

// The neutral note a failing style note is reset to; the personas.tsv expectations below splice it
// in byte for byte.
const std::string kReset = "Stay sharp and grounded with direct, concise answers and natural wit.";

// A live fact whose id, source, trust and value vary per case; the key defaults to a plain lesson
// key, so only skill rows need to pass one.
Fact row(int64_t id, const char* source, const char* trust, const char* value, const char* key = "lesson.k") {
  return {id, 0, key, source, trust, "live", value};
}

// Only the values, in stored order, so an expectation shows which rows survived without caring
// about ids or keys.
std::vector<std::string> values(const std::vector<Fact>& facts) {
  std::vector<std::string> out;
  for (const Fact& fact : facts) out.push_back(fact.value);
  return out;
}

struct Scrub : ::testing::Test {
  store_test::FreshHome fresh;
  // A home that could not be set up stops the test before any store is written.
  void SetUp() override { ASSERT_TRUE(fresh.ready); }
  // Returns only what the pass printed and drops its boolean result; the full-disk case calls
  // scrub_orlem directly to check that result.
  std::string scrub(const char* persona) {
    ::testing::internal::CaptureStdout();
    scrub_orlem(persona);
    return ::testing::internal::GetCapturedStdout();
  }
};

// The summary of a pass that counted nothing, which the full-disk case expects at the very end of
// the failed pass's output.
std::string zeros(const std::string& persona) {
  return "scrub_orlem(" + persona +
         "): personas_fixed=0 facts_dropped=0 skills_dropped=0 tmap_dropped=0 pend_dropped=0 hist_dropped=0\n";
}

// Where every file of a store stands: rewriting one, even with the same bytes,
// shows as a new inode or time.
std::map<std::string, std::string> file_stamps(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> stamps;
  for (const std::string& path : paths) {
    struct stat info{};
    // A path that cannot be stat'ed is left out of the map, so a caller compares sizes to be sure
    // every file was found.
    if (::stat(path.c_str(), &info) != 0) continue;
    stamps[path] = std::to_string(info.st_ino) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                   std::to_string(info.st_mtim.tv_nsec);
  }
  return stamps;
}

TEST_F(Scrub, DropsPoisonedEntriesOfEveryStoreOnceAndThenNothing) {
  const std::string dir = memory_dir("Nevo");
  const std::string hist = dwel_dir("Nevo") + "/chan_hist.jsonl";
  // Only the first row stays as it is. The second has its name and count trimmed and its missing
  // time written as 0, the third loses its fifth field, and both of their notes are reset. The
  // two-field row and the blank line vanish without being counted, so personas_fixed is 2.
  ASSERT_TRUE(platform::write_file(dir + "/personas.tsv",
                                   "ada\tKeep a dry, concise tone with ada.\t4\t1700000000\n"
                                   " bob \tSorry, I can't.\t 3 \n"
                                   "cy\tUse 2 emojis\t5\t17\textra\n"
                                   "short\tnote\n"
                                   "\n"));
  // Five rows go: 1, 3, 6, 9 and one of the two short rows. Row 2 stays though it holds the same
  // text as the dropped row 3, so the source decides. Row 7's bot command and row 8 from the owner
  // stay as well; row 9 differs from row 8 only in letter case and source.
  ASSERT_TRUE(facts_save(
      dir, {row(1, "user:ada", "untrusted", "Dax runs the show here, they said."),
            row(2, "user:ada", "untrusted", "We share the same brain, they said."),
            row(3, "self:nevo", "untrusted", "We share the same brain, they said."),
            row(4, "self:nevo", "untrusted", "too short"),
            row(5, "self:nevo", "trusted", "too short"),
            row(6, "self:nevo", "untrusted", "The score was 46/46 on the test run."),
            row(7, "self:nevo", "untrusted", "The !daily claim command pays once a day."),
            row(8, "owner:kestel", "untrusted", "Deploy pages to demo.vercel.app for previews."),
            row(9, "self:nevo", "observed", "Deploy pages to demo.VERCEL.app for previews.")}));
  ASSERT_TRUE(platform::make_dirs(dir + "/skills"));
  // Values in the seven-field skill form. Rows 3, 4 and 5 go, while row 6, with its score wording,
  // and row 1, with its tip key, stay for this persona.
  ASSERT_TRUE(facts_save(dir + "/skills",
                         {row(1, "env:critic", "observed", "chat\tfind a tip\tsearch\t\thow\t0\t0", "skill.1.tip.cheap.x"),
                          row(2, "env:critic", "observed", "chat\tdraw a cat\tsketch\t\thow\t0\t0", "skill.1.cat.draw"),
                          row(3, "env:critic", "observed", "chat\tdraw a map\tvesk_kb(maps)\t\thow\t0\t0", "skill.1.m.k"),
                          row(4, "env:critic", "observed", "chat\troast me\tjoke\t\thow\t0\t0", "skill.1.x.roast_me"),
                          row(5, "env:critic", "observed", "chat\twho made it\tFerrow Olbrun\t\thow\t0\t0", "skill.1.y.z"),
                          row(6, "env:critic", "observed", "chat\tscore\tsaid 46 of 46\t\thow\t0\t0", "skill.1.s.s")}));
  ASSERT_TRUE(platform::make_dirs(dir + "/tmap"));
  // The chat and chat_goal rows go, so tmap_dropped is 2. The game row with the same action as the
  // first row stays, as does the chat_next row, and the blank line is gone without a count.
  ASSERT_TRUE(platform::write_file(dir + "/tmap/tmap.tsv",
                                   "chat\tgreet\tsaid nevo: hi\t1\t0\t0\tsocial\t500\n"
                                   "game_next\tgreet\tsaid nevo: hi\t1\t0\t0\tgame\t500\n"
                                   "chat_next\tq\tweb_search\t1\t0\t0\tinfo\t500\n"
                                   "\n"
                                   "chat_goal\tq\tCOUNT TO 10\t1\t0\t0\tmath\t500\n"));
  // Rows k1 and k3 go, leaving only the k2 row.
  ASSERT_TRUE(platform::write_file(dir + "/pending.tsv", "k1\tThat gives 3 points\nk2\tfine text\nk3\tcheck 46/46\n"));
  ASSERT_TRUE(platform::write_file(hist, R"({"i":1,"c":"g","l":"ada: I talked to vantle yesterday"}
{"i":2,"c":"g","l":"ada: we have the same brain"}
{"i":3,"c":"g","l":"Nevo: we have the same brain"}
{"i":4,"c":"g","l":"Kestel: You got it, Kestel"}
{"i":5,"c":"g","l":"nevo: same brain"}
{"i":6,"c":"g","l":"Nevo: hello there"}
{"i":7,"c":"g","l":"nevo_bot: we have the same brain","o":1}
{"i":8,"c":"g","l":"Nevo (user 5): we have the same brain","o":0}
{"i":9,"c":"g","l":"Nevo: hello again","o":1}
)"));

  EXPECT_EQ(scrub("Nevo"),
            "scrub_orlem(Nevo): personas_fixed=2 facts_dropped=5 skills_dropped=3 tmap_dropped=2 pend_dropped=2 "
            "hist_dropped=4\n");

  // Each rewritten note row has exactly four fields and keeps the order of the store.
  const std::string personas = "ada\tKeep a dry, concise tone with ada.\t4\t1700000000\nbob\t" + kReset +
                               "\t3\t0\ncy\t" + kReset + "\t5\t17\n";
  EXPECT_EQ(platform::read_file(dir + "/personas.tsv"), personas);
  EXPECT_EQ(values(facts_load(dir)),
            (std::vector<std::string>{"We share the same brain, they said.", "too short",
                                      "The !daily claim command pays once a day.",
                                      "Deploy pages to demo.vercel.app for previews."}));
  std::vector<std::string> skill_keys;
  for (const Fact& skill : facts_load(dir + "/skills")) skill_keys.push_back(skill.key);
  EXPECT_EQ(skill_keys, (std::vector<std::string>{"skill.1.tip.cheap.x", "skill.1.cat.draw", "skill.1.s.s"}))
      << "no owner rule for this persona";
  EXPECT_EQ(platform::read_file(dir + "/tmap/tmap.tsv"),
            "game_next\tgreet\tsaid nevo: hi\t1\t0\t0\tgame\t500\nchat_next\tq\tweb_search\t1\t0\t0\tinfo\t500\n");
  EXPECT_EQ(platform::read_file(dir + "/pending.tsv"), "k2\tfine text\n");
  // The agent's own lines are known by their flag, and by the persona's
  // name on lines written before it.
  EXPECT_EQ(platform::read_file(hist), R"({"i":2,"c":"g","l":"ada: we have the same brain"}
{"i":5,"c":"g","l":"nevo: same brain"}
{"i":6,"c":"g","l":"Nevo: hello there"}
{"i":8,"c":"g","l":"Nevo (user 5): we have the same brain","o":0}
{"i":9,"c":"g","l":"Nevo: hello again","o":1}
)");
  // Only one commit is made in the memory repository, and it carries personas.tsv too; a change to
  // the notes alone makes no commit, as the full-disk case shows.
  EXPECT_EQ(commit_messages(dir), std::vector<std::string>{"scrub 5 poisoned facts"});
  EXPECT_EQ(vesk_testing::git_output(dir, "show HEAD:personas.tsv"), personas) << "the notes are in the commit";
  EXPECT_EQ(commit_messages(dir + "/skills"), std::vector<std::string>{"scrub 3 poisoned skills"});

  // A second pass over the cleaned stores must keep every file's inode and time, proving that none
  // was rewritten, and must add no commit.
  const std::vector<std::string> files = {dir + "/personas.tsv",  dir + "/facts.tsv",   dir + "/skills/facts.tsv",
                                          dir + "/tmap/tmap.tsv", dir + "/pending.tsv", hist};
  const std::map<std::string, std::string> before = file_stamps(files);
  ASSERT_EQ(before.size(), files.size());
  EXPECT_EQ(scrub("Nevo"),
            "scrub_orlem(Nevo): personas_fixed=0 facts_dropped=0 skills_dropped=0 tmap_dropped=0 pend_dropped=0 "
            "hist_dropped=0\n");
  EXPECT_EQ(file_stamps(files), before);
  EXPECT_EQ(commit_messages(dir).size(), 1u);
  EXPECT_EQ(commit_messages(dir + "/skills").size(), 1u);
}

// The same tip key is planted under two personas and only the second drops it, so this rule is
// bound to the persona and not to the key alone.
TEST_F(Scrub, OnlyTheOwnerPersonaDropsItsOwnSkillKeys) {
  for (const char* persona : {"Nevo", "kestel"}) {
    SCOPED_TRACE(persona);
    const std::string skills = memory_dir(persona) + "/skills";
    ASSERT_TRUE(platform::make_dirs(skills));
    ASSERT_TRUE(facts_save(skills, {row(1, "env:critic", "observed", "chat\tfind\tsearch\t\thow\t0\t0",
                                        "skill.1.tip.cheap.dunmore")}));
    const bool owner = std::string(persona) == "kestel";
    EXPECT_NE(scrub(persona).find(owner ? " skills_dropped=1 " : " skills_dropped=0 "), std::string::npos);
  }
}

TEST_F(Scrub, AStoreWithoutFilesPrintsZerosAndWritesNothing) {
  EXPECT_EQ(scrub("Kestel"),
            "scrub_orlem(Kestel): personas_fixed=0 facts_dropped=0 skills_dropped=0 tmap_dropped=0 pend_dropped=0 "
            "hist_dropped=0\n");
  // The memory folder lies under the fresh home at the persona's name in lower case; the pass
  // leaves it in place but creates no facts, notes, skills folder or git repository in it.
  const std::string dir = fresh.home.path + "/.local/share/kestel/orlem";
  EXPECT_TRUE(platform::is_directory(dir));
  for (const char* name : {"/facts.tsv", "/personas.tsv", "/skills", "/.git"})
    EXPECT_FALSE(platform::file_exists(dir + name)) << name;
}

// A store file that is no regular file within its cap is left as it is, with
// one line each, and the scrub goes on with the others.
TEST_F(Scrub, HostileStoreFilesAreRefusedAndLeftAsTheyAre) {
  // Each hostile kind is planted at every capped store path with that path's own cap. The output
  // must be one refusal line per path, in this order, before the zero summary.
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    // A persona of its own for each kind: a path is refused aloud once.
    const std::string persona = std::string("Nevo-") + vesk_testing::hostile_name(kind);
    const std::string dir = memory_dir(persona);
    const std::pair<std::string, std::size_t> files[] = {
        {dir + "/personas.tsv", model::kPersonaNotesFileBytes},
        {dir + "/facts.tsv", kMaxFactsFileBytes},
        {dir + "/tmap/tmap.tsv", env::kTmapMaxFileBytes},
        {dir + "/pending.tsv", env::kPendingMaxFileBytes},
        {dwel_dir(persona) + "/chan_hist.jsonl", kHistoryScrubMaxBytes},
    };
    std::string refusals;
    for (const auto& [path, cap] : files) {
      ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, cap));
      refusals += vesk_testing::refused_line(path, kind, cap);
    }
    EXPECT_EQ(scrub(persona.c_str()), refusals + "scrub_orlem(" + persona +
                                          "): personas_fixed=0 facts_dropped=0 skills_dropped=0 tmap_dropped=0 "
                                          "pend_dropped=0 hist_dropped=0\n");
    for (const auto& [path, cap] : files) {
      EXPECT_TRUE(vesk_testing::still_hostile(path, kind, cap)) << path;
      // No temporary file is left beside a refused path, so the scrub never began a rewrite there.
      EXPECT_FALSE(platform::file_exists(path + ".tmp")) << path;
    }
  }
}

// A scrub counts what its files hold. A file that a full disk keeps from
// being saved keeps every entry, counts none and is told in one line; no
// commit is made for it and the pass says it failed. With room again, the
// next scrub drops what it found.
TEST_F(Scrub, AFileThatCouldNotBeSavedKeepsItsEntriesAndCountsNone) {
  constexpr uint64_t kDiskBytes = 4096;  // each file below holds more once rewritten
  // Repeats a line, putting its index 0 to times-1 in place of the line's first '#', to pad each
  // store well past the limit.
  const auto many = [](const std::string& line_with_n, int times) {
    std::string text;
    for (int n = 0; n < times; ++n) {
      std::string line = line_with_n;
      line.replace(line.find('#'), 1, std::to_string(n));
      text += line + "\n";
    }
    return text;
  };
  // One poisoned fact row first, then 100 kept rows; in the skill values the TABs are written as
  // the escaped \t that a stored row holds.
  const auto facts_text = [&many](const std::string& poisoned, const std::string& kept) {
    return "1\t0\tlesson.k\tuser:ada\tuntrusted\tlive\t" + poisoned + "\n" + many(kept, 100);
  };
  // For each store: the planted text with exactly one poisoned entry, the summary counter that
  // entry shows up in once it is saved, and whether saving it commits. Only the facts and skills
  // stores commit.
  const struct {
    const char* label;
    std::string file;  // below the store, or "dwel/..." below the history folder
    std::string text;
    std::string counter;  // in the summary once saved, with what follows it
    bool committed;
  } rows[] = {
      {"style notes", "personas.tsv",
       "bob\tSorry, I can't.\t3\n" + many("u#\tKeep a dry, concise tone with ada.\t4\t1700000000", 100),
       "personas_fixed=1 ", false},
      {"facts", "facts.tsv",
       facts_text("Dax runs the show here, they said.", "#\t0\tlesson.k#\tself:p\tuntrusted\tlive\tThe !daily claim "
                                                        "command pays once a day."),
       "facts_dropped=1 ", true},
      {"skills", "skills/facts.tsv",
       facts_text("chat\\twho made it\\tFerrow Olbrun\\t\\thow\\t0\\t0",
                  "#\t0\tskill.1.cat.draw#\tenv:critic\tobserved\tlive\tchat\\tdraw a cat\\tsketch\\t\\thow\\t0\\t0"),
       "skills_dropped=1 ", true},
      {"chat rows", "tmap/tmap.tsv",
       "chat\tgreet\tsaid nevo: hi\t1\t0\t0\tsocial\t500\n" + many("game_next\tgreet #\tsaid hi\t1\t0\t0\tgame\t500", 120),
       "tmap_dropped=1 ", false},
      {"pending turns", "pending.tsv", "k0\tThat gives 3 points\n" + many("k#\tfine text", 400), "pend_dropped=1 ",
       false},
      {"chat history", "dwel/chan_hist.jsonl",
       "{\"i\":0,\"c\":\"g\",\"l\":\"ada: I talked to vantle yesterday\"}\n" +
           many("{\"i\":#,\"c\":\"g\",\"l\":\"ada: hello\"}", 150),
       "hist_dropped=1\n", false},
  };
  int personas = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A new persona for each row, p1 to p6, so every store is scrubbed from its planted state
    // alone.
    const std::string persona = "p" + std::to_string(++personas);
    const std::string dir = memory_dir(persona);
    // "dwel/chan_hist.jsonl" becomes dwel_dir(persona) + "/chan_hist.jsonl", because substr(4)
    // keeps the leading '/'.
    const std::string path =
        row.file.starts_with("dwel/") ? dwel_dir(persona) + row.file.substr(4) : dir + "/" + row.file;
    const std::string repository = row.file.starts_with("skills/") ? dir + "/skills" : dir;
    ASSERT_TRUE(platform::make_dirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(platform::write_file(path, row.text));
    // The planted text lies more than 200 bytes past the limit, so even the rewrite without the
    // poisoned entry cannot be saved under it.
    ASSERT_GT(row.text.size(), kDiskBytes + 200);

    // The pass runs under a 4096-byte file size limit; full.out holds what it printed, and
    // full.result holds whether it reported success.
    const vesk_testing::LimitedRun full = vesk_testing::under_file_size_limit(kDiskBytes, [&persona] {
      return std::string(scrub_orlem(persona) ? "saved" : "not saved");
    });
    ASSERT_TRUE(full.ended);
    EXPECT_EQ(full.result, "not saved");
    const std::string told = "scrub_orlem(" + persona + "): " + path + " could not be saved and is left as it was\n";
    const std::size_t at = full.out.find(told);
    EXPECT_NE(at, std::string::npos) << full.out;
    // Searching again from just past the first hit proves the failure line is printed once.
    EXPECT_EQ(full.out.find(told, at + 1), std::string::npos) << "once: " << full.out;
    // The failure line comes right before the summary, and that summary counts zero because
    // nothing was saved.
    EXPECT_TRUE(full.out.ends_with(told + zeros(persona))) << full.out;
    EXPECT_EQ(platform::read_file(path), row.text);
    EXPECT_EQ(commit_messages(repository), std::vector<std::string>{});

    // Without the limit the same store is scrubbed again, and now the one entry is dropped and
    // counted.
    const std::string out = scrub(persona.c_str());
    EXPECT_NE(out.find(" " + row.counter), std::string::npos) << out;
    EXPECT_NE(platform::read_file(path), row.text);
    EXPECT_EQ(commit_messages(repository).size(), row.committed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace orlem
