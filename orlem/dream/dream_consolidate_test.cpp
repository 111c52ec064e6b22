#include "orlem/dream/dream_consolidate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace orlem {
namespace {

constexpr int64_t kNow = 1'800'000'000;
int64_t pinned_wall_nanos() { return kNow * 1'000'000'000LL + 999'999'999; }
double no_mono() { return 0; }
void no_sleep(double) {}
constexpr platform::ClockSeam kPinned = {no_mono, pinned_wall_nanos, no_sleep};

struct PinnedClock : ::testing::Test {
  void SetUp() override { platform::set_clock_seam(&kPinned); }
  void TearDown() override { platform::set_clock_seam(nullptr); }
};

Fact fact(int64_t id, const char* trust, const char* status, const char* value, int64_t taken_at = kNow) {
  return {id, taken_at, "mood", "user:x", trust, status, value};
}

std::string statuses(const std::vector<Fact>& facts) {
  std::string out;
  for (const Fact& f : facts) out += (out.empty() ? "" : " ") + f.status;
  return out;
}

TEST_F(PinnedClock, OneLiveFactStaysPerKey) {
  struct Row {
    const char* label;
    std::vector<Fact> facts;
    const char* statuses;
    const char* changes;
  };
  const Row rows[] = {
      {"a repeat merges into the earliest whatever the trust",
       {fact(1, "observed", "live", "calm"), fact(2, "trusted", "live", "calm")}, "live merged",
       "- merged #2 mood = calm into #1\n"},
      {"trusted over observed", {fact(1, "trusted", "live", "calm"), fact(2, "observed", "live", "angry")},
       "live superseded", "- superseded #2 mood = angry by #1\n"},
      {"the later of equals", {fact(1, "observed", "live", "calm"), fact(2, "observed", "live", "angry")},
       "superseded live", "- superseded #1 mood = calm by #2\n"},
      {"verified over observed", {fact(1, "verified:user:x", "live", "calm"), fact(2, "observed", "live", "angry")},
       "live superseded", "- superseded #2 mood = angry by #1\n"},
      {"trusted over verified", {fact(1, "verified:user:x", "live", "calm"), fact(2, "trusted", "live", "angry")},
       "superseded live", "- superseded #1 mood = calm by #2\n"},
      {"A, B, C with A and C equal: C stays live",
       {fact(1, "observed", "live", "calm"), fact(2, "observed", "live", "angry"), fact(3, "observed", "live", "calm")},
       "superseded superseded live", "- superseded #1 mood = calm by #2\n- superseded #2 mood = angry by #3\n"},
      {"other keys and other statuses are no partners",
       {fact(1, "observed", "live", "calm"), {2, kNow, "other", "user:x", "trusted", "live", "angry"},
        fact(3, "trusted", "quarantine", "angry"), fact(4, "trusted", "merged", "angry")},
       "live live quarantine merged", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<Fact> facts = row.facts;
    EXPECT_EQ(dream_consolidate(facts, 604800), row.changes);
    EXPECT_EQ(statuses(facts), row.statuses);
  }
}

TEST_F(PinnedClock, QuarantineGoesStaleAtExactlyTheStaleAge) {
  std::vector<Fact> facts = {fact(3, "untrusted", "quarantine", "calm", kNow - 604800),
                             fact(4, "untrusted", "quarantine", "calm", kNow - 604799),
                             fact(5, "untrusted", "quarantine", "calm", INT64_MIN),
                             fact(6, "untrusted", "stale", "calm", 0)};
  EXPECT_EQ(dream_consolidate(facts, 604800),
            "- stale #3 mood = calm (quarantined, never verified)\n"
            "- stale #5 mood = calm (quarantined, never verified)\n");
  EXPECT_EQ(statuses(facts), "stale quarantine stale stale");
}

}  // namespace
}  // namespace orlem
