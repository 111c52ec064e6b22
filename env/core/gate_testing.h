#pragma once
// Shared by the send gates' tests: a clock pinned at one wall time that keeps
// a log of the sleeps asked of it instead of sleeping, and a fixture that
// starts and ends every test with empty game knowledge and cooldowns.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "env/core/game_memory_testing.h"
#include "platform/clock.h"

namespace env::gate_testing {

inline constexpr int64_t kNow = 1700000000;
inline std::vector<double> slept;

inline double read_mono() { return 500; }
inline int64_t pinned_nanos() { return kNow * 1000000000; }
inline void record_sleep(double seconds) { slept.push_back(seconds); }
inline const platform::ClockSeam kClock{read_mono, pinned_nanos, record_sleep};

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock_seam(&kClock);
    slept.clear();
    game_memory_testing::forget_game_memory();
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    game_memory_testing::forget_game_memory();
  }
};

}  // namespace env::gate_testing
