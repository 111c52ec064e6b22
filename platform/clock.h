#pragma once
// The one seam for time: monotonic seconds, wall-clock time and sleeping. Tests
// replace it so rules of minutes or days run in milliseconds.

#include <cstdint>
#include <functional>

namespace platform {

double mono_seconds();          // monotonic clock, seconds
int64_t wall_unix_seconds();    // wall clock, seconds since the Unix epoch
int64_t wall_unix_millis();
int64_t wall_unix_nanos();

// Sleeps the whole time, waiting in poll on the idle hook's socket: the hook
// runs at the start and whenever that socket wakes the wait.
void sleep_seconds(double seconds);
void sleep_millis(int64_t millis);

// As sleep_millis, but ends as soon as `woken` holds: it is asked at the start
// and after each run of the hook. True when it ended the sleep. Under a seam
// it is asked once, before the seam's sleep.
bool sleep_millis_until(int64_t millis, const std::function<bool()>& woken);

struct ClockSeam {
  double (*mono_seconds)();
  int64_t (*wall_unix_nanos)();
  void (*sleep_seconds)(double seconds);  // called instead of the real sleep
};

// Replaces the clock; nullptr restores the real one.
void set_clock_seam(const ClockSeam* seam);

}  // namespace platform
