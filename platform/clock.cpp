#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "platform/idle.h"

namespace platform {
namespace {

const ClockSeam* active_seam = nullptr;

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

int wait_millis(double seconds) {
  // Rounded up, so a wait never ends just short of its end and turns again.
  return static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000.0));
}

// Waits in poll on the idle hook's socket, so the chat link is read the moment
// a frame comes; the end is fixed on the monotonic clock, so hook time counts
// against the sleep. Gives true when `woken` ended it early.
bool real_sleep_seconds(double seconds, const std::function<bool()>& woken) {
  const double end = real_mono_seconds() + (seconds > 0 ? seconds : 0);
  run_idle_hook();
  for (;;) {
    if (woken && woken()) return true;
    const double left = end - real_mono_seconds();
    if (left <= 0) return false;
    idle_poll(nullptr, 0, wait_millis(left));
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
  real_sleep_seconds(seconds, {});
}

void sleep_millis(int64_t millis) { sleep_seconds(static_cast<double>(millis) / 1000.0); }

bool sleep_millis_until(int64_t millis, const std::function<bool()>& woken) {
  const double seconds = static_cast<double>(millis) / 1000.0;
  if (active_seam != nullptr && active_seam->sleep_seconds != nullptr) {
    if (woken()) return true;
    active_seam->sleep_seconds(seconds);
    return false;
  }
  return real_sleep_seconds(seconds, woken);
}

void set_clock_seam(const ClockSeam* seam) { active_seam = seam; }

}  // namespace platform
