#include "orlem/dream/dream_consolidate.h"

#include "platform/clock.h"

namespace orlem {
namespace {

std::string change_line(const Fact& fact, std::string_view change, std::string_view ending) {
  return "- " + std::string(change) + " #" + std::to_string(fact.id) + " " + fact.key + " = " + fact.value +
         std::string(ending) + "\n";
}

// Ages from a file can be any number: the difference is taken without overflow.
bool old_enough(int64_t now, int64_t taken_at, int64_t stale_age) {
  return static_cast<__int128>(now) - taken_at >= stale_age;
}

}  // namespace

int trust_rank(const std::string& trust) {
  if (trust == "trusted") return 3;
  if (trust.starts_with("verified:")) return 2;
  if (trust == "observed") return 1;
  return 0;
}

std::string dream_consolidate(std::vector<Fact>& facts, int64_t stale_age) {
  const int64_t now = platform::wall_unix_seconds();
  std::string changes;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    Fact& fact = facts[i];
    if (fact.status == "quarantine" && old_enough(now, fact.taken_at, stale_age)) {
      fact.status = "stale";
      changes += change_line(fact, "stale", " (quarantined, never verified)");
    }
    if (fact.status != "live") continue;
    // Partners are judged by their status now: a fact already retired in this
    // pass no longer retires others, or a key could lose every live fact.
    for (std::size_t j = 0; j < facts.size(); ++j) {
      const Fact& other = facts[j];
      if (j == i || other.status != "live" || other.key != fact.key) continue;
      const int rank = trust_rank(fact.trust);
      const int other_rank = trust_rank(other.trust);
      const bool better = other_rank > rank || (other_rank == rank && j > i);
      if (other.value == fact.value && j < i) {
        fact.status = "merged";
        changes += change_line(fact, "merged", " into #" + std::to_string(other.id));
        break;
      }
      if (other.value != fact.value && better) {
        fact.status = "superseded";
        changes += change_line(fact, "superseded", " by #" + std::to_string(other.id));
        break;
      }
    }
  }
  return changes;
}

}  // namespace orlem
