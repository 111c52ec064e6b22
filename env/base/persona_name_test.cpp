#include "env/base/persona_name.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Every case leaves the name empty, as the process starts with it.
class PersonaName : public ::testing::Test {
 protected:
  void TearDown() override { set_shared_bot_name(""); }
};

TEST_F(PersonaName, EmptyUntilSet) { EXPECT_EQ(current_persona_name(), ""); }

TEST_F(PersonaName, Cuts) {
  struct Row {
    const char* label;
    std::string name;
    std::string expected;
  };
  const std::string thirty_one(31, 'k');
  const Row rows[] = {
      {"short name kept", "Kestel", "Kestel"},
      {"empty name kept", "", ""},
      {"31 bytes kept", thirty_one, thirty_one},
      {"32 bytes cut to 31", thirty_one + "x", thirty_one},
      // 30 ASCII bytes and a two-byte character: byte 31 would split it.
      {"cut moves back to a character boundary", std::string(30, 'a') + "\xC3\xA9", std::string(30, 'a')},
      {"character ending at byte 31 kept", std::string(29, 'a') + "\xC3\xA9" + "z",
       std::string(29, 'a') + "\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    set_shared_bot_name(row.name);
    EXPECT_EQ(current_persona_name(), row.expected);
  }
}

}  // namespace
}  // namespace base
