#pragma once
// The one seam for time: monotonic seconds, wall-clock time and sleeping. Tests
// replace it so rules of minutes or days run in milliseconds.

#include <cstdint>

namespace platform {

double mono_seconds();          // monotonic clock, seconds
int64_t wall_unix_seconds();    // wall clock, seconds since the Unix epoch
int64_t wall_unix_millis();
int64_t wall_unix_nanos();

// Sleeps, calling the idle hook at least every 20 ms while it waits.
void sleep_seconds(double seconds);
void sleep_millis(int64_t millis);

struct ClockSeam {
  double (*mono_seconds)();
  int64_t (*wall_unix_nanos)();
  void (*sleep_seconds)(double seconds);  // called instead of the real sleep
};

// Replaces the clock; nullptr restores the real one.
void set_clock_seam(const ClockSeam* seam);

}  // namespace platform
