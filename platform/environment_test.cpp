#include "platform/environment.h"

#include <gtest/gtest.h>

extern char** environ;

namespace platform {
namespace {

// Swaps in a hand-made environment, since setenv cannot make duplicates.
class EnvironmentTest : public testing::Test {
 protected:
  void use(std::vector<const char*> entries) {
    entries_ = std::move(entries);
    entries_.push_back(nullptr);
    saved_ = environ;
    environ = const_cast<char**>(entries_.data());
  }
  void TearDown() override {
    if (saved_ != nullptr) environ = saved_;
  }

 private:
  std::vector<const char*> entries_;
  char** saved_ = nullptr;
};

TEST_F(EnvironmentTest, FirstEntryOfANameWins) {
  use({"VESK_X_LONGER=wrong", "VESK_X=first", "VESK_X=second", "=odd", "VESK_E="});
  EXPECT_EQ(env_lookup("VESK_X"), "first");
  EXPECT_EQ(env_lookup("VESK_X_LONGER"), "wrong");
  EXPECT_EQ(env_lookup("VESK_"), std::nullopt);  // a prefix of a name is no match
  EXPECT_EQ(env_lookup("VESK_MISSING"), std::nullopt);
  EXPECT_EQ(env_lookup(""), std::nullopt);
}

TEST_F(EnvironmentTest, ValueStandsExactlyAndEmptyIsUnsetForNonempty) {
  use({"VESK_E=", "VESK_S= a=b ", "VESK_E=later"});
  EXPECT_EQ(env_lookup("VESK_E"), "");
  EXPECT_EQ(env_nonempty("VESK_E"), std::nullopt);  // the first entry is empty
  EXPECT_EQ(env_lookup("VESK_S"), " a=b ");
  EXPECT_EQ(env_nonempty("VESK_S"), " a=b ");
}

}  // namespace
}  // namespace platform
