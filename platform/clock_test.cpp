#include "platform/clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include "platform/idle.h"

namespace platform {
namespace {

// A fake clock whose sleep only moves time forward.
double fake_now = 0;
int64_t fake_wall_nanos = 0;
double slept = 0;

double fake_mono() { return fake_now; }
int64_t fake_wall() { return fake_wall_nanos; }
void fake_sleep(double seconds) {
  slept += seconds;
  fake_now += seconds;
}

constexpr ClockSeam fake_seam = {fake_mono, fake_wall, fake_sleep};

double real_mono() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class ClockTest : public testing::Test {
 protected:
  void TearDown() override {
    set_clock_seam(nullptr);
    set_idle_hook({});
  }
};

TEST_F(ClockTest, SeamDrivesClocksAndSleep) {
  fake_now = 1000;
  fake_wall_nanos = 1700000000123456789;
  slept = 0;
  set_clock_seam(&fake_seam);
  EXPECT_EQ(mono_seconds(), 1000);
  sleep_seconds(7 * 24 * 3600.0);  // a week, at once
  sleep_millis(1500);
  EXPECT_EQ(mono_seconds(), 1000 + 7 * 24 * 3600.0 + 1.5);
  EXPECT_EQ(slept, 7 * 24 * 3600.0 + 1.5);
  EXPECT_EQ(wall_unix_nanos(), 1700000000123456789);
  EXPECT_EQ(wall_unix_millis(), 1700000000123);
  EXPECT_EQ(wall_unix_seconds(), 1700000000);

  set_clock_seam(nullptr);
  EXPECT_GT(wall_unix_seconds(), 1600000000);  // the real clock again
}

TEST_F(ClockTest, RealClocksAgree) {
  const int64_t nanos = wall_unix_nanos();
  const int64_t seconds = wall_unix_seconds();
  EXPECT_LE(seconds - nanos / 1000000000, 1);
  const double a = mono_seconds();
  const double b = mono_seconds();
  EXPECT_LE(a, b);
}

TEST_F(ClockTest, RealSleepCallsIdleHookInSlices) {
  int calls = 0;
  set_idle_hook([&calls] { ++calls; });
  const double start = real_mono();
  sleep_seconds(0.2);
  const double elapsed = real_mono() - start;
  EXPECT_GE(elapsed, 0.2);
  EXPECT_GE(calls, 5);  // slices of at most 20 ms give about ten
}

}  // namespace
}  // namespace platform
