/*
 * Tests the dream's consolidation with the wall clock pinned. It covers small fact lists for the
 * merge and supersede rules, the exact boundary and overflow cases of going stale, and a seeded
 * store of 4000 facts. That store is compared against a plain walk over the whole list, which must
 * give the same statuses and the same change lines in the same order.
 */
#include "orlem/dream/dream_consolidate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace orlem {
namespace {

constexpr int64_t kNow = 1'800'000'000;
// The extra 999'999'999 nanoseconds sit just below the next second; fact 4 below, one second short
// of the stale age, stays quarantined only if the pass reads the time as kNow whole seconds.
int64_t pinned_wall_nanos() { return kNow * 1'000'000'000LL + 999'999'999; }
double no_mono() { return 0; }
void no_sleep(double) {}
constexpr platform::ClockSeam kPinned = {no_mono, pinned_wall_nanos, no_sleep};

struct PinnedClock : ::testing::Test {
  // The seam is set for each test and removed after it, so the pinned time reaches no other test.
  void SetUp() override { platform::set_clock_seam(&kPinned); }
  void TearDown() override { platform::set_clock_seam(nullptr); }
};

// Every fact built by this helper has the key "mood", so they are all partners of one another.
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
  // A, B, C: #1 is superseded by the later #2 of equal trust; #2 is then superseded by #3, because
  // #1 has already left the live chain and is no partner. #3 meets no live partner and stays. In
  // the first row, #2 repeats #1's value and merges into it despite its higher trust, because
  // merging looks only at the earlier position.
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
  // Fact 3 is exactly the stale age old and goes stale, since the comparison is >=. For fact 5,
  // kNow minus INT64_MIN exceeds int64, which the 128-bit difference absorbs. Fact 6 is already
  // stale, so it is neither changed nor reported.
  std::vector<Fact> facts = {fact(3, "untrusted", "quarantine", "calm", kNow - 604800),
                             fact(4, "untrusted", "quarantine", "calm", kNow - 604799),
                             fact(5, "untrusted", "quarantine", "calm", INT64_MIN),
                             fact(6, "untrusted", "stale", "calm", 0)};
  EXPECT_EQ(dream_consolidate(facts, 604800),
            "- stale #3 mood = calm (quarantined, never verified)\n"
            "- stale #5 mood = calm (quarantined, never verified)\n");
  EXPECT_EQ(statuses(facts), "stale quarantine stale stale");
}

// The pass as a walk over the whole list for every live fact, the plain form
// of the rules: the grouped pass must come to the same statuses and lines.
std::string whole_list_consolidate(std::vector<Fact>& facts, int64_t stale_age) {
  std::string changes;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    Fact& fact = facts[i];
    // Checks key and live status of every other fact at each step; key and value go out unblanked,
    // which matches because seeded keys and values hold only letters and digits.
    if (fact.status == "quarantine" && static_cast<__int128>(kNow) - fact.taken_at >= stale_age) {
      fact.status = "stale";
      changes += "- stale #" + std::to_string(fact.id) + " " + fact.key + " = " + fact.value +
                 " (quarantined, never verified)\n";
    }
    if (fact.status != "live") continue;
    for (std::size_t j = 0; j < facts.size(); ++j) {
      const Fact& other = facts[j];
      if (j == i || other.status != "live" || other.key != fact.key) continue;
      const int rank = trust_rank(fact.trust);
      const int other_rank = trust_rank(other.trust);
      const bool better = other_rank > rank || (other_rank == rank && j > i);
      const std::string line = " #" + std::to_string(fact.id) + " " + fact.key + " = " + fact.value;
      if (other.value == fact.value && j < i) {
        fact.status = "merged";
        changes += "- merged" + line + " into #" + std::to_string(other.id) + "\n";
        break;
      }
      if (other.value != fact.value && better) {
        fact.status = "superseded";
        changes += "- superseded" + line + " by #" + std::to_string(other.id) + "\n";
        break;
      }
    }
  }
  return changes;
}

// A store of some months: keys shared by a few facts or by hundreds, repeated
// values, every trust rank and status, quarantined facts either side of the
// stale age. Deterministic, so that a difference can be replayed.
std::vector<Fact> seeded_store(std::size_t count) {
  static const char* const kTrusts[] = {"trusted", "verified:user:x", "observed", "untrusted", "verified:"};
  static const char* const kStatuses[] = {"live", "live", "live", "live", "quarantine", "stale", "merged"};
  uint64_t state = 42;
  const auto next = [&state](uint64_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % below;
  };
  std::vector<Fact> facts;
  for (std::size_t i = 0; i < count; ++i) {
    Fact f;
    f.id = static_cast<int64_t>(i) + 1;
    // Ages land between 604798 and 604802 seconds, on both sides of the stale age and on it.
    f.taken_at = kNow - 604800 + static_cast<int64_t>(next(5)) - 2;
    const uint64_t spread = next(4);
    // About a quarter of the facts share "crowded" and a quarter get a key of their own; the rest
    // draw from 40 or 400 keys, so chains range from one fact to hundreds.
    f.key = spread == 0 ? "crowded" : "key" + std::to_string(spread == 1 ? i : next(spread == 2 ? 40 : 400));
    f.source = "user:x";
    // "verified:" with nothing after still ranks 2 by its prefix; "untrusted" ranks 0.
    f.trust = kTrusts[next(5)];
    f.status = kStatuses[next(7)];
    f.value = "v" + std::to_string(next(6));
    facts.push_back(std::move(f));
  }
  return facts;
}

TEST_F(PinnedClock, GroupingByKeyChangesNoStatusNorLine) {
  std::vector<Fact> grouped = seeded_store(4000);
  std::vector<Fact> whole = grouped;
  const std::string changes = dream_consolidate(grouped, 604800);
  EXPECT_EQ(changes, whole_list_consolidate(whole, 604800));
  EXPECT_EQ(statuses(grouped), statuses(whole));
  // Each rule must appear at least once, so equal outputs cannot come from a store that never
  // triggers one of them.
  for (const char* rule : {"- stale #", "- merged #", "- superseded #"})
    EXPECT_NE(changes.find(rule), std::string::npos) << rule << " is exercised";
}

}  // namespace
}  // namespace orlem
