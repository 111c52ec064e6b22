#include "orlem/dream/dream_consolidate.h"

#include <string_view>
#include <unordered_map>

#include "env/base/log_text.h"
#include "platform/clock.h"

namespace orlem {
namespace {

// The key and value are stored text that a remember call can fill with line
// feeds: written with their control bytes blanked, each change stays one line
// and can forge no section or change of the journal, nor a log line.
std::string change_line(const Fact& fact, std::string_view change, std::string_view ending) {
  return "- " + std::string(change) + " #" + std::to_string(fact.id) + " " + base::log_safe(fact.key) + " = " +
         base::log_safe(fact.value) + std::string(ending) + "\n";
}

// Ages from a file can be any number: the difference is taken without overflow.
bool old_enough(int64_t now, int64_t taken_at, int64_t stale_age) {
  return static_cast<__int128>(now) - taken_at >= stale_age;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The facts that are live, one chain per key in list order, so that a fact
// meets only the live facts of its own key. Statuses only ever leave "live",
// and a fact that leaves it is unlinked at once: a chain is always exactly
// the facts of that key that are live now.
struct LiveChains {
  std::vector<std::size_t> chain;  // per fact: its key's chain; kNone when it was not live
  std::vector<std::size_t> head;   // per chain: its first live fact
  std::vector<std::size_t> next, prev;  // per fact: its neighbours in the chain

  void unlink(std::size_t i) {
    if (prev[i] == kNone) {
      head[chain[i]] = next[i];
    } else {
      next[prev[i]] = next[i];
    }
    if (next[i] != kNone) prev[next[i]] = prev[i];
  }
};

LiveChains live_chains(const std::vector<Fact>& facts) {
  LiveChains live;
  live.chain.assign(facts.size(), kNone);
  live.next.assign(facts.size(), kNone);
  live.prev.assign(facts.size(), kNone);
  std::vector<std::size_t> tail;  // per chain: its last fact
  std::unordered_map<std::string_view, std::size_t> chain_of_key;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].status != "live") continue;
    const auto [found, added] = chain_of_key.try_emplace(facts[i].key, live.head.size());
    const std::size_t chain = found->second;
    live.chain[i] = chain;
    if (added) {
      live.head.push_back(i);
      tail.push_back(i);
      continue;
    }
    live.prev[i] = tail[chain];
    live.next[tail[chain]] = i;
    tail[chain] = i;
  }
  return live;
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
  LiveChains live = live_chains(facts);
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
    for (std::size_t j = live.head[live.chain[i]]; j != kNone; j = live.next[j]) {
      if (j == i) continue;
      const Fact& other = facts[j];
      const int rank = trust_rank(fact.trust);
      const int other_rank = trust_rank(other.trust);
      const bool better = other_rank > rank || (other_rank == rank && j > i);
      if (other.value == fact.value && j < i) {
        fact.status = "merged";
        changes += change_line(fact, "merged", " into #" + std::to_string(other.id));
        live.unlink(i);
        break;
      }
      if (other.value != fact.value && better) {
        fact.status = "superseded";
        changes += change_line(fact, "superseded", " by #" + std::to_string(other.id));
        live.unlink(i);
        break;
      }
    }
  }
  return changes;
}

}  // namespace orlem
