/*
 * Drives the people file through its public functions. Each fixture test writes a known roster
 * into a fresh temporary directory and points NEVO_PEOPLE at it, then checks lookups, appending to
 * existing text, and rereading after an edit, a removal and a rename. The path tests instead set
 * VESK_AI_ROOT to a directory carrying a root marker, and check that a non-empty NEVO_PEOPLE wins
 * over the path under that root.
 */
#include "model/people_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/settled_file.h"
#include "testing/test_server.h"

namespace model {
namespace {

using vesk_testing::ScopedEnv;

class PeopleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(platform::write_file(path, kRows));
  }
  // Each line feeds one case below: a third field after Ann, blanks and a CR around bob, a line
  // with no TAB, a second Ann that loses to the first, a blank second field for Cara, a row whose
  // name trims to empty, a name in bytes past ASCII, and a last row with no line feed.
  static constexpr const char* kRows =
      "Ann\tshe/her\tmod\n"
      "  bob \t he/him \r\n"
      "Solo\n"
      "ann\tthey/them\n"
      "Cara\t \t\n"
      "\tno name\n"
      "D\xC3\xA9\xC3\xA9\txe/xem\n"
      "Dee\tshe/they";  // the last row needs no line feed

  platform::TempDir dir{"people"};
  std::string path = dir.path + "/people.tsv";
  // Members start in declaration order, so dir must come before path, and path before people,
  // whose value is path's buffer.
  ScopedEnv people{"NEVO_PEOPLE", path.c_str()};
};

TEST_F(PeopleFile, LookupRules) {
  struct Row {
    const char* label;
    std::string name;
    bool found;
    std::string shown;
  };
  const Row rows[] = {
      {"extra fields ignored", "Ann", true, "she/her"},
      {"names fold ASCII case, first row wins", "aNN", true, "she/her"},
      {"both fields and the name trimmed", " bob\t", true, "he/him"},
      {"a row of one field is no row", "Solo", false, ""},
      {"a blank second field shows nothing", "Cara", false, ""},
      {"last row without a line feed", "DEE", true, "she/they"},
      {"bytes past ASCII compare as they are", "D\xC3\xA9\xC3\xA9", true, "xe/xem"},
      {"names fold case in every script", "D\xC3\x89\xC3\x89", true, "xe/xem"},
      {"whole name, not a prefix", "Annie", false, ""},
      {"a prefix of a name is no match", "An", false, ""},
      {"empty name", "", false, ""},
      {"blank name never meets the nameless row", " \t", false, ""},
  };
  for (const Row& row : rows) {
    std::string out;
    // Both the result and the text are checked, so a miss must also leave out empty.
    EXPECT_EQ(person_lookup(row.name, out), row.found) << row.label;
    EXPECT_EQ(out, row.shown) << row.label;
  }
}

TEST_F(PeopleFile, AppendsToWhatIsThereAndRereadsTheFile) {
  // Starting from "x" shows that the pronouns are appended, not assigned.
  std::string out = "x";
  EXPECT_TRUE(person_lookup("Ann", out));
  EXPECT_EQ(out, "xshe/her");

  ASSERT_TRUE(platform::write_file(path, "Ann\the/him\n"));
  out.clear();
  EXPECT_TRUE(person_lookup("Ann", out));
  EXPECT_EQ(out, "he/him") << "an edited file counts at the next lookup";

  ASSERT_TRUE(platform::remove_tree(path));
  out.clear();
  // Once the file is gone the lookup fails and appends nothing.
  EXPECT_FALSE(person_lookup("Ann", out));
  EXPECT_EQ(out, "");
}

// The rows read for an earlier lookup are kept while the file stays as it
// was; an edit of the same size or a file renamed over it counts at once.
TEST_F(PeopleFile, EveryChangeToTheFileCountsAtTheNextLookup) {
  const auto shown = [](const char* name) {
    std::string out;
    person_lookup(name, out);
    return out;
  };
  ASSERT_TRUE(vesk_testing::settle_file(path));
  EXPECT_EQ(shown("ann"), "she/her");
  EXPECT_EQ(shown("dee"), "she/they");

  std::string edited = kRows;
  // "she/her" and "her/she" are both 7 bytes, so the file keeps its size and only its content
  // tells the two versions apart.
  edited.replace(edited.find("she/her"), 7, "her/she");
  ASSERT_TRUE(platform::write_file(path, edited));
  ASSERT_TRUE(vesk_testing::settle_file(path, 7200));
  EXPECT_EQ(shown("ann"), "her/she") << "an edit of the same size";

  ASSERT_TRUE(platform::write_file_atomic(path, "Ann\the/him\n"));
  ASSERT_TRUE(vesk_testing::settle_file(path));
  EXPECT_EQ(shown("ann"), "he/him") << "a file renamed over it";
  // Dee is gone because the new file has one row, so the old table was dropped rather than merged.
  EXPECT_EQ(shown("dee"), "");
}

TEST(PeopleFilePath, SettingWinsElseTheAiRoot) {
  platform::TempDir root{"people-root"};
  ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
  // The marker file lets the temporary directory act as the AI root that people_file_path falls
  // back to.
  ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
  ScopedEnv ai_root{"VESK_AI_ROOT", root.path.c_str()};
  const std::string under_root = root.path + "/vesk/serve/raror_people.tsv";
  {
    ScopedEnv people{"NEVO_PEOPLE", "/somewhere/people.tsv"};
    EXPECT_EQ(people_file_path(), "/somewhere/people.tsv");
  }
  {
    ScopedEnv people{"NEVO_PEOPLE", ""};
    EXPECT_EQ(people_file_path(), under_root) << "set but empty counts as unset";
  }
  ScopedEnv people{"NEVO_PEOPLE", nullptr};
  EXPECT_EQ(people_file_path(), under_root);
  ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/serve"));
  ASSERT_TRUE(platform::write_file(under_root, "Nevo\tshe/her\n"));
  std::string out;
  // The lookup itself reads the file under the root, and "nevo" finds "Nevo" through case folding.
  EXPECT_TRUE(person_lookup("nevo", out));
  EXPECT_EQ(out, "she/her");
}

// The repository is an AI root: the people file it ships lies where the
// lookup looks for it and names both personas.
TEST(PeopleFilePath, TheShippedFileIsFoundUnderTheRepository) {
  ScopedEnv ai_root{"VESK_AI_ROOT", VESK_SOURCE_DIR};
  ScopedEnv people{"NEVO_PEOPLE", nullptr};
  EXPECT_EQ(people_file_path(), std::string(VESK_SOURCE_DIR) + "/vesk/serve/raror_people.tsv");
  for (const char* persona : {"Nevo", "Kestel"}) {
    std::string out;
    EXPECT_TRUE(person_lookup(persona, out)) << persona;
  }
}

}  // namespace
}  // namespace model
