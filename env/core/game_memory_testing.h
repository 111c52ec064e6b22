#pragma once
// Shared by the tests of this folder: a pinned wall clock that a test may move,
// a temporary games folder, and a fresh game memory for each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env::game_memory_testing {

inline constexpr int64_t kNow = 1700000000;

inline int64_t& pinned_seconds() {
  static int64_t seconds = kNow;
  return seconds;
}

inline int64_t pinned_nanos() { return pinned_seconds() * 1000000000; }

inline const platform::ClockSeam kPinnedClock{nullptr, pinned_nanos, nullptr};

// Game knowledge and cooldowns are process-wide: every test starts and ends
// without the last one's.
inline void forget_game_memory() {
  game_knowledge() = GameKnowledge{};
  cooldown_table().clear();
}

class GameMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(games.path.empty());
    pinned_seconds() = kNow;
    platform::set_clock_seam(&kPinnedClock);
    forget_game_memory();
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    forget_game_memory();
  }

  // The file's bytes, or "<missing>".
  static std::string content(const std::string& path) { return platform::read_file(path).value_or("<missing>"); }

  platform::TempDir games{"games"};
};

}  // namespace env::game_memory_testing
