#pragma once
// Test fixtures of the thought map: one tmap.tsv line, with the pinned time the
// tests run at.

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace env::test_rows {

inline constexpr int64_t kNow = 1700000000;

inline int64_t pinned_nanos() { return kNow * 1000000000; }
inline const platform::ClockSeam kPinnedClock{nullptr, pinned_nanos, nullptr};

// One line of tmap.tsv, category "0.misc".
inline std::string line(const std::string& kind, const std::string& cause, const std::string& path, int64_t worked,
                        int64_t missed, int64_t score = 0, int64_t last_seen = kNow) {
  return kind + "\t" + cause + "\t" + path + "\t" + std::to_string(worked) + "\t" + std::to_string(missed) + "\t" +
         std::to_string(last_seen) + "\t0.misc\t" + std::to_string(score) + "\n";
}

}  // namespace env::test_rows
