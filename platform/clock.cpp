#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/idle.h"

namespace platform {
namespace {

const ClockSeam* active_seam = nullptr;

constexpr double slice_seconds = 0.020;

double real_mono_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int64_t real_wall_unix_nanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleep_slice(double seconds) {
  timespec want{};
  want.tv_sec = static_cast<time_t>(seconds);
  want.tv_nsec = static_cast<long>((seconds - static_cast<double>(want.tv_sec)) * 1e9);
  timespec rest{};
  while (nanosleep(&want, &rest) != 0 && errno == EINTR) want = rest;
}

// Sleeps in short slices so the idle hook keeps the chat link alive; the end
// is fixed on the monotonic clock so hook time counts against the sleep.
void real_sleep_seconds(double seconds) {
  if (!(seconds > 0)) {
    run_idle_hook();
    return;
  }
  const double end = real_mono_seconds() + seconds;
  for (;;) {
    run_idle_hook();
    const double left = end - real_mono_seconds();
    if (left <= 0) return;
    sleep_slice(std::min(left, slice_seconds));
  }
}

}  // namespace

double mono_seconds() {
  if (active_seam != nullptr && active_seam->mono_seconds != nullptr) return active_seam->mono_seconds();
  return real_mono_seconds();
}

int64_t wall_unix_nanos() {
  if (active_seam != nullptr && active_seam->wall_unix_nanos != nullptr) return active_seam->wall_unix_nanos();
  return real_wall_unix_nanos();
}

int64_t wall_unix_millis() {
  const int64_t nanos = wall_unix_nanos();
  // Floor division, so times before the epoch round down like the seconds do.
  return nanos >= 0 ? nanos / 1000000 : -((-nanos + 999999) / 1000000);
}

int64_t wall_unix_seconds() {
  const int64_t nanos = wall_unix_nanos();
  return nanos >= 0 ? nanos / 1000000000 : -((-nanos + 999999999) / 1000000000);
}

void sleep_seconds(double seconds) {
  if (active_seam != nullptr && active_seam->sleep_seconds != nullptr) {
    active_seam->sleep_seconds(seconds);
    return;
  }
  real_sleep_seconds(seconds);
}

void sleep_millis(int64_t millis) { sleep_seconds(static_cast<double>(millis) / 1000.0); }

void set_clock_seam(const ClockSeam* seam) { active_seam = seam; }

}  // namespace platform
