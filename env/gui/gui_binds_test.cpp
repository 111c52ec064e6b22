#include "env/gui/gui_binds.h"

#include <gtest/gtest.h>

#include <string>

#include "env/claims/gui_actions.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

struct BindsDir {
  platform::TempDir root{"guitest-binds"};
  std::string dir = root.path + "/app";
  std::string file = dir + "/gui_binds.tsv";
  std::string bytes() const { return platform::read_file(file).value_or("<none>"); }
  void write(const std::string& text) const {
    platform::make_dirs(dir);
    platform::write_file(file, text);
  }
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "b" + std::to_string(i) + "\tkey " + std::to_string(i % 10) + "\n";
  return text;
}

TEST(GuiBinds, SaveCreatesTheFolderAndReplacesInPlace) {
  BindsDir binds;
  EXPECT_TRUE(gui_bind_save(binds.dir, " jump ", " key space; hold w 600 "));
  EXPECT_EQ(binds.bytes(), "jump\tkey space; hold w 600\n");
  EXPECT_TRUE(gui_bind_save(binds.dir, "open", "key e"));
  EXPECT_TRUE(gui_bind_save(binds.dir, "JUMP", "key w"));
  EXPECT_EQ(binds.bytes(), "JUMP\tkey w\nopen\tkey e\n") << "replaced at its place, spelt as last saved";

  std::string out = "|";
  EXPECT_TRUE(gui_bind_get(binds.dir, " Jump ", out));
  EXPECT_EQ(out, "|key w");
  EXPECT_FALSE(gui_bind_get(binds.dir, "jum", out));
  EXPECT_FALSE(gui_bind_get("", "jump", out));
  EXPECT_EQ(out, "|key w");
}

TEST(GuiBinds, EscapedActionsReadBackAsSaved) {
  BindsDir binds;
  const std::string action = "type a\\b\tc\nd";
  EXPECT_TRUE(gui_bind_save(binds.dir, "odd", action));
  EXPECT_EQ(binds.bytes(), "odd\ttype a\\\\b\\tc\\nd\n");
  std::string out;
  EXPECT_TRUE(gui_bind_get(binds.dir, "odd", out));
  EXPECT_EQ(out, action);
  out.clear();
  EXPECT_EQ(gui_binds_read(binds.dir, out), 1);
  EXPECT_EQ(out, "odd=" + action);
}

TEST(GuiBinds, RefusedSavesLeaveTheFileAlone) {
  BindsDir binds;
  binds.write("keep\tkey w\n");
  struct Row {
    std::string name;
    std::string action;
  };
  const Row rows[] = {
      {std::string(49, 'n'), "key w"}, {"ok", std::string(181, 'a')}, {"ok", "  "},     {"", "key w"},
      {"Binds", "key w"},              {"BIND", "key w"},             {"unbind", "key w"}, {"a\tb", "key w"},
      {"a b", "key w"},                {"a\x7F", "key w"},            {"a\x01", "key w"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(gui_bind_save(binds.dir, row.name, row.action));
    EXPECT_EQ(binds.bytes(), "keep\tkey w\n");
  }
  EXPECT_FALSE(gui_bind_save("", "x", "key w"));
  EXPECT_TRUE(gui_bind_save(binds.dir, std::string(48, 'n'), std::string(180, 'a')));
}

TEST(GuiBinds, SaveKeepsSixtyFourOtherLines) {
  BindsDir binds;
  const std::string seventy = numbered_lines(70);
  binds.write(seventy);
  EXPECT_TRUE(gui_bind_save(binds.dir, "new", "key q"));
  EXPECT_EQ(binds.bytes(), numbered_lines(64) + "new\tkey q\n");

  binds.write(seventy);
  EXPECT_TRUE(gui_bind_save(binds.dir, "B68", "key z"));
  EXPECT_EQ(binds.bytes(), numbered_lines(64) + "B68\tkey z\n") << "the match at line 68 is written, the rest dropped";

  binds.write("b1\tkey 1\nno tab here\nb1\tkey old\nb2\tkey 2\n");
  EXPECT_TRUE(gui_bind_save(binds.dir, "b1", "key x"));
  EXPECT_EQ(binds.bytes(), "b1\tkey x\nb2\tkey 2\n") << "later doubles and broken lines go";
}

TEST(GuiBinds, RemoveDropsEveryLineOfTheName) {
  BindsDir binds;
  binds.write("a\tkey w\nno tab\nb\tkey s\n A \tkey d\n");
  EXPECT_TRUE(gui_bind_remove(binds.dir, "a"));
  EXPECT_EQ(binds.bytes(), "b\tkey s\n");
  EXPECT_FALSE(gui_bind_remove(binds.dir, "zz"));
  EXPECT_EQ(binds.bytes(), "b\tkey s\n");
  binds.write("b\tkey s\nbroken\n");
  EXPECT_FALSE(gui_bind_remove(binds.dir, "zz"));
  EXPECT_EQ(binds.bytes(), "b\tkey s\nbroken\n") << "left byte for byte when nothing matched";
  EXPECT_FALSE(gui_bind_remove(binds.dir, " "));
  EXPECT_FALSE(gui_bind_remove("", "b"));
}

TEST(GuiBinds, ListingAndHelp) {
  BindsDir binds;
  std::string help = "|";
  gui_actions_help(binds.dir, help);
  EXPECT_EQ(help, "|\n" + std::string(gui_actions_text));

  binds.write(numbered_lines(15) + "broken\n");
  std::string list;
  EXPECT_EQ(gui_binds_read(binds.dir, list), 12);
  std::string expected;
  for (int i = 1; i <= 12; ++i) expected += (i > 1 ? " | " : "") + ("b" + std::to_string(i)) + "=key " + std::to_string(i % 10);
  EXPECT_EQ(list, expected);
  help.clear();
  gui_actions_help(binds.dir, help);
  EXPECT_EQ(help, "\n" + std::string(gui_actions_text) + "\nLEARNED BINDS: " + expected);
  list.clear();
  EXPECT_EQ(gui_binds_read("", list), 0);
  EXPECT_EQ(list, "");
}

TEST(GuiBinds, AFileThatIsNoBindsFileIsNeverReplaced) {
  BindsDir binds;
  ASSERT_TRUE(platform::make_dirs(binds.file));
  EXPECT_FALSE(gui_bind_save(binds.dir, "jump", "key space"));
  EXPECT_TRUE(platform::is_directory(binds.file));
  std::string out;
  EXPECT_EQ(gui_binds_read(binds.dir, out), 0);
  // A folder that cannot be made answers false as well.
  platform::TempDir root{"guitest-binds"};
  ASSERT_TRUE(platform::write_file(root.path + "/file", "x"));
  EXPECT_FALSE(gui_bind_save(root.path + "/file/app", "jump", "key space"));
}

}  // namespace
}  // namespace env
