/*
 * Tests each settings reader against what the header promises, from the grammar of one environment
 * file line up to a whole start-up read. The grammar test is a table of rows, each traced under
 * its own label. Every test that reads variables first unsets all of them through
 * CleanSettingsEnv, then sets only what it needs with ScopedEnv, so neither the machine nor an
 * earlier row can feed a value in. The review tests save the privacy settings before each test and
 * put them back after it, because read_review_settings hands its values on to the review.
 */
#include "skarvel/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "reply/review/privacy_rewrite.h"
#include "skarvel/session/chat_server.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

using vesk_testing::ScopedEnv;

// Every variable the settings read, unset for the scope, so the machine's own
// environment cannot leak into a row.
struct CleanSettingsEnv {
  CleanSettingsEnv() {
    // A nullptr value unsets the variable for the life of this struct, so later ScopedEnv calls in
    // a test start from nothing.
    for (const char* name : {"HOME", "USERPROFILE", "NEVO_ENV", "NEVO_RAROR_URL", "NEVO_NAME", "VESK_GGUF_URL",
                             "NEVO_ENV_URL", "NEVO_JUDGE_URL", "NEVO_LAZY_LOAD", "NEVO_PEERS", "NEVO_NAME_DIGEST_A",
                             "NEVO_NAME_DIGEST_B", "NEVO_NAME_DIGEST_C", "NEVO_NAME_DIGEST_D", "NEVO_SITE_ROOT"}) {
      unset.set(name, nullptr);
    }
  }
  vesk_testing::ScopedEnvList unset;
};

// One config_value case: the file text, the process value of the same key (set only while its row
// runs) and the expected result; value is "" whenever found is false, because out must be emptied.
struct ConfigRow {
  const char* label;
  const char* file_text;
  const char* process_value;  // nullptr: not in the process environment
  const char* key;
  bool found;
  const char* value;
};

TEST(ConfigValue, FollowsTheEnvironmentFileGrammar) {
  // Traced example: in "NEVO_NAME = \"Bob\"\r\n" the part before "=" trims to NEVO_NAME, and the
  // part after it loses its blank, quotes and CR to give Bob; a non-empty process value comes back
  // untouched, quotes and blanks included.
  const ConfigRow rows[] = {
      {"process value wins, untrimmed", "NEVO_NAME=File\n", " \"Proc\" ", "NEVO_NAME", true, " \"Proc\" "},
      {"empty process value falls through to the file", "NEVO_NAME=File\n", "", "NEVO_NAME", true, "File"},
      {"blanks, quotes and CR around the value go", "NEVO_NAME = \"Bob\"\r\n", nullptr, "NEVO_NAME", true, "Bob"},
      {"unpaired quotes all go", "NEVO_NAME='\"Bob'\n", nullptr, "NEVO_NAME", true, "Bob"},
      {"quotes inside stay", "NEVO_NAME=a \"b\" c\n", nullptr, "NEVO_NAME", true, "a \"b\" c"},
      {"a value may hold = and #", "NEVO_PEERS=a=b#c\n", nullptr, "NEVO_PEERS", true, "a=b#c"},
      {"first non-empty line wins", "NEVO_NAME=One\nNEVO_NAME=Two\n", nullptr, "NEVO_NAME", true, "One"},
      {"empty assignment does not block a later line", "NEVO_NAME=\nNEVO_NAME= \"\" \nNEVO_NAME=Two", nullptr,
       "NEVO_NAME", true, "Two"},
      {"only empty assignments", "NEVO_NAME=\nNEVO_NAME=''\n", nullptr, "NEVO_NAME", false, ""},
      // Only a key that itself begins with "#" can show the comment rule.
      {"comment line is never an assignment", "#TAG=Hidden\n", nullptr, "#TAG", false, ""},
      {"a blank before # makes no comment", " #TAG=Shown\n", nullptr, "#TAG", true, "Shown"},
      {"a longer key that starts with the wanted one", "NEVO_ENV_URL=http://judge\n", nullptr, "NEVO_ENV", false,
       ""},
      {"a prefix word before the key", "export NEVO_NAME=Bob\n", nullptr, "NEVO_NAME", false, ""},
      {"another letter case", "nevo_name=Bob\n", nullptr, "NEVO_NAME", false, ""},
      {"line starting with =", "=NEVO_NAME=Bob\n", nullptr, "NEVO_NAME", false, ""},
      {"line without =", "NEVO_NAME Bob\nNEVO_NAME=Ok", nullptr, "NEVO_NAME", true, "Ok"},
      {"last line needs no line feed", "A=1\nNEVO_NAME=Last", nullptr, "NEVO_NAME", true, "Last"},
      {"blanks and quotes around the key go", " 'NEVO_NAME'\t= Bob", nullptr, "NEVO_NAME", true, "Bob"},
      {"empty text", "", nullptr, "NEVO_NAME", false, ""},
  };
  for (const ConfigRow& row : rows) {
    SCOPED_TRACE(row.label);
    // A nullptr process value unsets the key, so the rows that test the file cannot pick up a
    // value from the process.
    ScopedEnv env(row.key, row.process_value);
    // out starts non-empty, so each row also checks that config_value empties it, including the
    // rows where nothing is found.
    std::string out = "left over";
    EXPECT_EQ(config_value(row.file_text, row.key, out), row.found);
    EXPECT_EQ(out, row.value);
  }
}

// A process variable whose name only begins with the key must not match: NEVO_ENV_URL is set,
// NEVO_ENV is unset, and the lookup finds nothing.
TEST(ConfigValue, ProcessEnvironmentKeyMustMatchWholeName) {
  ScopedEnv longer("NEVO_ENV_URL", "http://judge");
  ScopedEnv wanted("NEVO_ENV", nullptr);
  std::string out;
  EXPECT_FALSE(config_value("", "NEVO_ENV", out));
  EXPECT_EQ(out, "");
}

TEST(Settings, HomeDirectoryAndEnvironmentFilePath) {
  CleanSettingsEnv clean;
  EXPECT_EQ(home_dir_from_environment(), "");
  // With HOME and USERPROFILE both unset the home is empty, so the default path begins at "/" with
  // nothing before it.
  EXPECT_EQ(env_file_path_for(""), "/.config/vesk/nevo.env");
  {
    ScopedEnv home("HOME", "");
    ScopedEnv profile("USERPROFILE", "/win/u");
    EXPECT_EQ(home_dir_from_environment(), "/win/u");  // an empty HOME is passed over
  }
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv profile("USERPROFILE", "/win/u");
  EXPECT_EQ(home_dir_from_environment(), "/home/u");
  EXPECT_EQ(env_file_path_for("/home/u"), "/home/u/.config/vesk/nevo.env");
  ScopedEnv path("NEVO_ENV", "/etc/nevo.env");
  // NEVO_ENV replaces the whole path, and the home is then not used at all.
  EXPECT_EQ(env_file_path_for("/home/u"), "/etc/nevo.env");
}

TEST(Settings, UrlsLoseTrailingSlashesOnly) {
  // Only slashes at the end go: a slash inside the path stays, a string made only of slashes
  // becomes empty, and blanks and letter case are kept.
  EXPECT_EQ(without_trailing_slashes("http://h:1//"), "http://h:1");
  EXPECT_EQ(without_trailing_slashes("http://h:1/a/"), "http://h:1/a");
  EXPECT_EQ(without_trailing_slashes("///"), "");
  EXPECT_EQ(without_trailing_slashes(" http://H "), " http://H ");
}

TEST(Settings, FactsFileIsChosenByTheWholeName) {
  EXPECT_EQ(facts_path_for("/r", "Nevo"), "/r/vesk/serve/nevo_facts.md");
  EXPECT_EQ(facts_path_for("/r", "NEVO"), "/r/vesk/serve/nevo_facts.md");
  // A name that only begins with nevo is not the whole name, so it gets kestel_facts.md like any
  // other name.
  EXPECT_EQ(facts_path_for("/r", "Nevo2"), "/r/vesk/serve/kestel_facts.md");
  EXPECT_EQ(facts_path_for("/r", "Kestel"), "/r/vesk/serve/kestel_facts.md");
}

TEST(Settings, SharedBotNameIsCutAtACharacterBoundary) {
  struct Row {
    const char* label;
    std::string name;
    std::string expected;
  };
  // Traced: 30 a's followed by a two-byte character would be split by a cut at 31 bytes, so the
  // cut backs off to 30; with x at byte 31 the cut falls between x and the character.
  const std::string thirty(30, 'a');
  const Row rows[] = {
      {"short name stays whole", "Nevo", "Nevo"},
      {"31 bytes stay whole", std::string(31, 'b'), std::string(31, 'b')},
      {"32 bytes give 31", std::string(32, 'c'), std::string(31, 'c')},
      {"40 bytes give 31", std::string(40, 'd'), std::string(31, 'd')},
      {"byte 31 continues a character", thirty + "\xC3\xA9" + "x", thirty},
      {"character ends at byte 31", thirty + "x\xC3\xA9", thirty + "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    base::set_shared_bot_name(row.name);
    EXPECT_EQ(base::shared_bot_name, row.expected);
  }
}

TEST(Settings, ReadSettingsDerivesEveryValue) {
  CleanSettingsEnv clean;
  platform::TempDir home("settings");
  ASSERT_FALSE(home.path.empty());
  ASSERT_TRUE(platform::make_dirs(home.path + "/.config/vesk"));
  // The file exercises the trimming: the raror URL loses both trailing slashes, and the model URL
  // loses its quotes, CR and slash before /v1/chat/completions is added; NEVO_JUDGE_URL fills
  // env_base_url.
  ASSERT_TRUE(platform::write_file(home.path + "/.config/vesk/nevo.env",
                                   "NEVO_RAROR_URL=http://raror:9//\n"
                                   "VESK_GGUF_URL=\"http://model:1/\"\r\n"
                                   "NEVO_JUDGE_URL=http://judge:2/\n"
                                   "NEVO_LAZY_LOAD=1\n"
                                   "NEVO_PEERS=alpha, beta,gamma\n"));
  platform::TempDir root("airoot");
  ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/serve"));
  ASSERT_TRUE(platform::write_file(root.path + "/vesk/serve/nevo_facts.md", "facts of nevo\n"));
  ScopedEnv env_home("HOME", home.path.c_str());

  AgentSettings settings;
  // read_settings needs ai_root already set, because it reads the facts file from under it.
  settings.ai_root = root.path;
  read_settings(settings);
  read_peers(settings);
  EXPECT_EQ(settings.home_dir, home.path);
  EXPECT_EQ(settings.env_file_path, home.path + "/.config/vesk/nevo.env");
  EXPECT_EQ(settings.raror_url, "http://raror:9");
  EXPECT_EQ(shared_raror_url, "http://raror:9");
  // NEVO_NAME is set nowhere, so the default name Nevo both fills bot_name and selects
  // nevo_facts.md.
  EXPECT_EQ(settings.bot_name, "Nevo");
  EXPECT_EQ(settings.facts_text, "facts of nevo\n");
  EXPECT_EQ(base::shared_bot_name, "Nevo");
  EXPECT_EQ(settings.model_base_url, "http://model:1");
  EXPECT_EQ(settings.model_chat_url, "http://model:1/v1/chat/completions");
  EXPECT_EQ(settings.env_base_url, "http://judge:2");
  EXPECT_EQ(settings.env_chat_url, "http://judge:2/v1/chat/completions");
  EXPECT_FALSE(settings.lazy_load) << "a NEVO_LAZY_LOAD line in the file has no effect";
  EXPECT_EQ(settings.peers_text, "alpha, beta,gamma");
  // The split keeps each piece as written, so " beta" keeps its leading blank, and no line feed
  // follows the last name.
  EXPECT_EQ(settings.peers_list, "alpha\n beta\ngamma");
}

TEST(Settings, DefaultsWithoutAnyFile) {
  CleanSettingsEnv clean;
  platform::TempDir home("settings");
  // HOME points at an empty directory, so there is no environment file and every URL but the env
  // one falls back to its default.
  ScopedEnv env_home("HOME", home.path.c_str());
  ScopedEnv env_url("NEVO_ENV_URL", "http://env:5/");
  AgentSettings settings;
  // This ai_root does not exist, so the facts file is missing and facts_text stays empty without
  // an error.
  settings.ai_root = home.path + "/no-root";
  read_settings(settings);
  read_peers(settings);
  EXPECT_EQ(settings.env_file_text, "");
  EXPECT_EQ(settings.raror_url, "http://127.0.0.1:3000");
  EXPECT_EQ(settings.bot_name, "Nevo");
  EXPECT_EQ(settings.facts_text, "");
  EXPECT_EQ(settings.model_chat_url, "http://127.0.0.1:8807/v1/chat/completions");
  EXPECT_EQ(settings.env_base_url, "http://env:5");
  EXPECT_EQ(settings.peers_text, "");
  EXPECT_EQ(settings.peers_list, "");
}

TEST(Settings, LazyLoadOnlyForExactlyOne) {
  CleanSettingsEnv clean;
  struct Row {
    const char* value;
    bool lazy;
  };
  // Only the exact process value "1" turns lazy loading on; a word, a trailing blank, an empty
  // value or no value at all leave it off.
  for (const Row row : {Row{"1", true}, Row{"true", false}, Row{"1 ", false}, Row{"", false}, Row{nullptr, false}}) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    ScopedEnv lazy("NEVO_LAZY_LOAD", row.value);
    AgentSettings settings;
    read_settings(settings);
    EXPECT_EQ(settings.lazy_load, row.lazy);
  }
}

// The review of replies and fetched pages takes the deployment's name digests
// and site root from the settings; each stays off while unset or unusable.
class ReviewSettings : public ::testing::Test {
 protected:
  // The review's privacy settings are shared beyond this test, so they are saved here and restored
  // in TearDown.
  void SetUp() override { saved = reply::privacy_settings(); }
  void TearDown() override { reply::set_privacy_settings(saved); }
  // The bot name heads each printed line; read returns everything read_review_settings printed for
  // the given file text.
  std::string read(const std::string& file_text) {
    settings.bot_name = "Nevo";
    settings.env_file_text = file_text;
    ::testing::internal::CaptureStdout();
    read_review_settings(settings);
    return ::testing::internal::GetCapturedStdout();
  }
  CleanSettingsEnv clean;
  AgentSettings settings;
  reply::PrivacySettings saved;
};

TEST_F(ReviewSettings, DigestsAndSiteRootReachTheReview) {
  // Held by pointer so it can be dropped halfway through, leaving the second read with no process
  // value at all.
  auto from_process =
      std::make_unique<ScopedEnv>("NEVO_NAME_DIGEST_D", std::to_string(reply::window_hash("Quilly")).c_str());
  // Digest D comes from the process and the file's D=5 is passed over, because a non-empty process
  // value wins; A comes from the file; B and C are unset and stay off. The site root loses its
  // quotes and its trailing slash.
  const std::string printed = read("NEVO_NAME_DIGEST_A=" + std::to_string(reply::window_hash("Quillan Marrows")) +
                                   "\nNEVO_NAME_DIGEST_D=5\nNEVO_SITE_ROOT=\"https://maker.example/\"\n");
  EXPECT_EQ(printed, "");
  const reply::PrivacySettings& review = reply::privacy_settings();
  EXPECT_EQ(review.names[0].digest, reply::window_hash("Quillan Marrows"));
  EXPECT_EQ(review.names[1].digest, std::nullopt);
  EXPECT_EQ(review.names[2].digest, std::nullopt);
  EXPECT_EQ(review.names[3].digest, reply::window_hash("Quilly")) << "the process environment first";
  EXPECT_EQ(review.site_root, "https://maker.example");
  std::string out;
  // The first name form is written in lower case in the text and is still rewritten, so the match
  // ignores letter case.
  reply::scrub_private_text("Ask quillan marrows or Quilly.", out);
  EXPECT_EQ(out, "Ask Ferrow or Ferrow.");

  from_process.reset();
  // With an empty file and no process value, every digest and the site root go back to off, and
  // nothing is printed.
  EXPECT_EQ(read(""), "");
  for (const reply::ProtectedName& name : reply::privacy_settings().names) EXPECT_EQ(name.digest, std::nullopt);
  EXPECT_EQ(reply::privacy_settings().site_root, "") << "unset means off";
}

TEST_F(ReviewSettings, UnusableValuesStayOffWithALine) {
  struct Row {
    const char* line;
    const char* printed;
  };
  const Row rows[] = {
      {"NEVO_NAME_DIGEST_B=1000003",
       "Nevo setting NEVO_NAME_DIGEST_B is no digest below 1000003: that name form stays unprotected\n"},
      {"NEVO_NAME_DIGEST_C=-1",
       "Nevo setting NEVO_NAME_DIGEST_C is no digest below 1000003: that name form stays unprotected\n"},
      {"NEVO_NAME_DIGEST_A=12ab",
       "Nevo setting NEVO_NAME_DIGEST_A is no digest below 1000003: that name form stays unprotected\n"},
      {"NEVO_SITE_ROOT=http://maker.example",
       "Nevo setting NEVO_SITE_ROOT is no https:// site root without a path: no link is kept for it\n"},
      {"NEVO_SITE_ROOT=https://maker.example/docs",
       "Nevo setting NEVO_SITE_ROOT is no https:// site root without a path: no link is kept for it\n"},
      {"NEVO_SITE_ROOT=https:///",
       "Nevo setting NEVO_SITE_ROOT is no https:// site root without a path: no link is kept for it\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(read(std::string(row.line) + "\n"), row.printed);
    // The bad value must not leave anything on, and the values read for the row before must be
    // gone too.
    for (const reply::ProtectedName& name : reply::privacy_settings().names) EXPECT_EQ(name.digest, std::nullopt);
    EXPECT_EQ(reply::privacy_settings().site_root, "");
  }
}

}  // namespace
}  // namespace skarvel
