/*
 * Checks how rooted_path splits a path at the nearest root, where roots come from HOME, its data
 * folders and settings, and how folder_setting and file_setting name roots and take them back.
 * Roots are kept in one static map for the whole run, not in the environment, so each test takes
 * back every root it names to keep later tests free of it.
 */
#include "platform/file_roots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_server.h"

namespace platform {
namespace {

// Writes the root, a bar, then each name below it after a space, so an empty `below` leaves "root
// |" with nothing after the bar.
std::string shown(const RootedPath& rooted) {
  std::string out = rooted.root + " |";
  for (const std::string& name : rooted.below) out += " " + name;
  return out;
}

// The root of a path is the nearest folder above it that the user or the
// platform names; what lies below is walked name by name.
TEST(FileRoots, APathBelongsToTheNearestRootAboveIt) {
  // The trailing slash is dropped when the path is split, so HOME still matches "/home/u/..."
  // paths, and /home/u/.local/share/<first name> becomes a root for any first name but "..".
  vesk_testing::ScopedEnv home{"HOME", "/home/u/"};
  name_root("NEVO_GAMES_DIR", "/srv/games");
  // A setting's folder inside a data folder wins over that data folder because it has more names:
  // 6 against the 5 of .../share/nevo.
  name_root("VESK_DWEL_DIR", "/home/u/.local/share/nevo/big-dwel");
  struct Row {
    const char* label;
    std::string path;
    std::string rooted;
  };
  const std::vector<Row> rows = {
      {"a data folder", "/home/u/.local/share/nevo/orlem/facts.tsv", "/home/u/.local/share/nevo | orlem facts.tsv"},
      {"the data folder itself", "/home/u/.local/share/nevo", "/home/u/.local/share/nevo |"},
      {"another persona's", "/home/u/.local/share/kestel/ids", "/home/u/.local/share/kestel | ids"},
      {"above the data folders", "/home/u/.local/share", "/home/u | .local share"},
      {"home", "/home/u/.config/vesk/chat_ui.token", "/home/u | .config vesk chat_ui.token"},
      {"a setting's folder", "/srv/games/quiz/rules.tsv", "/srv/games | quiz rules.tsv"},
      {"a setting's folder in a data folder", "/home/u/.local/share/nevo/big-dwel/chan_hist.jsonl",
       "/home/u/.local/share/nevo/big-dwel | chan_hist.jsonl"},
      {"spelled with // and .", "//home/u/./.local/share/nevo//./orlem/", "/home/u/.local/share/nevo | orlem"},
      {"'..' is walked, never folded into the root", "/home/u/.local/share/nevo/tmap/../tmap/tmap.tsv",
       "/home/u/.local/share/nevo | tmap .. tmap tmap.tsv"},
      {"'..' is no data folder", "/home/u/.local/share/../x", "/home/u | .local share .. x"},
      {"under no root", "/tmp/vesk-x/file", "/ | tmp vesk-x file"},
      {"a name that only starts like the root", "/srv/games-old/file", "/ | srv games-old file"},
      {"relative", "store/facts.tsv", ". | store facts.tsv"},
      {"relative, from a folder above", "../../vesk/a1/x", "../.. | vesk a1 x"},
      {"'..' above \"/\"", "/../tmp/x", "/.. | tmp x"},
  };
  for (const Row& row : rows) EXPECT_EQ(shown(rooted_path(row.path)), row.rooted) << row.label;
  // Once both roots are taken back, /srv/games falls to "/" as a path under no root.
  name_root("NEVO_GAMES_DIR", "");
  name_root("VESK_DWEL_DIR", "");
  EXPECT_EQ(shown(rooted_path("/srv/games/quiz")), "/ | srv games quiz") << "a setting taken back";
}

TEST(FileRoots, ASettingNamesItsFolderOrItsFilesFolder) {
  // With HOME unset there is no home or data root, so only the settings decide.
  vesk_testing::ScopedEnv home{"HOME", nullptr};
  {
    vesk_testing::ScopedEnv games{"NEVO_GAMES_DIR", "/srv/games"};
    vesk_testing::ScopedEnv log{"NEVO_PROMPT_LOG", "/var/log/nevo/prompts.log"};
    EXPECT_EQ(folder_setting("NEVO_GAMES_DIR"), "/srv/games");
    EXPECT_EQ(file_setting("NEVO_PROMPT_LOG"), "/var/log/nevo/prompts.log");
    EXPECT_EQ(shown(rooted_path("/srv/games/quiz")), "/srv/games | quiz");
    EXPECT_EQ(shown(rooted_path("/var/log/nevo/prompts.log")), "/var/log/nevo | prompts.log");
  }
  // An empty value counts as unset, so folder_setting returns nullopt and erases the root that the
  // earlier call named.
  vesk_testing::ScopedEnv unset{"NEVO_GAMES_DIR", ""};
  EXPECT_EQ(folder_setting("NEVO_GAMES_DIR"), std::nullopt);
  EXPECT_EQ(shown(rooted_path("/srv/games/quiz")), "/ | srv games quiz") << "an unset setting names no root";
  // NEVO_PROMPT_LOG's root outlives its ScopedEnv; only another read or name_root takes it back.
  name_root("NEVO_PROMPT_LOG", "");
}

}  // namespace
}  // namespace platform
