#include "platform/clock.h"

#include <gtest/gtest.h>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <optional>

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

// A descriptor that becomes readable once, `millis` from now: the stand-in
// for a frame that arrives on the chat link while a wait runs.
struct LateByte {
  explicit LateByte(int millis) {
    fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec when{};
    when.it_value.tv_sec = millis / 1000;
    when.it_value.tv_nsec = static_cast<long>(millis % 1000) * 1000000;
    timerfd_settime(fd, 0, &when, nullptr);
  }
  ~LateByte() { close(fd); }
  // What the idle hook does with the link: reads what came, if anything.
  void read_if_there() {
    uint64_t expirations = 0;
    if (!read_at && read(fd, &expirations, sizeof expirations) == sizeof expirations) read_at = real_mono();
  }
  int fd = -1;
  std::optional<double> read_at;
};

TEST_F(ClockTest, RealSleepWakesForTheHooksSocketAndNotInSlices) {
  LateByte frame(200);
  int calls = 0;
  set_idle_hook(
      [&] {
        ++calls;
        frame.read_if_there();
      },
      [&] { return IdleWatch{frame.read_at ? -1 : frame.fd, POLLIN, false}; });
  const double start = real_mono();
  sleep_seconds(3.0);
  const double elapsed = real_mono() - start;
  EXPECT_GE(elapsed, 3.0) << "the sleep keeps its whole length";
  ASSERT_TRUE(frame.read_at);
  EXPECT_LT(*frame.read_at - start, 2.5) << "read when it came, not when the sleep ended";
  // At the start, when the byte came and at the end; slices of 20 ms would
  // have called it about 150 times.
  EXPECT_LE(calls, 5);
}

TEST_F(ClockTest, SleepUntilEndsWhenTheHookSeesItsEvent) {
  LateByte frame(200);
  set_idle_hook([&] { frame.read_if_there(); }, [&] { return IdleWatch{frame.fd, POLLIN, false}; });
  const double start = real_mono();
  EXPECT_TRUE(sleep_millis_until(5000, [&] { return frame.read_at.has_value(); }));
  EXPECT_LT(real_mono() - start, 4.0);
  // Nothing to wait for: the whole time.
  const double second = real_mono();
  EXPECT_FALSE(sleep_millis_until(100, [] { return false; }));
  EXPECT_GE(real_mono() - second, 0.1);
  // Woken already: no wait at all, and no hook needed for it.
  set_idle_hook({});
  EXPECT_TRUE(sleep_millis_until(60000, [] { return true; }));
}

TEST_F(ClockTest, SleepUntilUnderTheSeamSleepsWholeOrNotAtAll) {
  fake_now = 0;
  slept = 0;
  set_clock_seam(&fake_seam);
  EXPECT_FALSE(sleep_millis_until(50, [] { return false; }));
  EXPECT_TRUE(sleep_millis_until(50, [] { return true; }));
  EXPECT_EQ(slept, 0.05);
}

}  // namespace
}  // namespace platform
