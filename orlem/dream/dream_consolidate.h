#pragma once
// The dream's pass over a fact table: quarantined facts that nobody proved
// within the stale age become "stale", and of the live facts that share a key
// only one stays live: an exact repeat is "merged" into the earlier fact, and
// a fact that a better-trusted or, at equal trust, later fact contradicts is
// "superseded". Only statuses change; nothing is removed.

#include <cstdint>
#include <string>
#include <vector>

#include "orlem/store/facts.h"

namespace orlem {

// Trust order of live facts: "trusted" 3, "verified:..." 2, "observed" 1,
// anything else 0.
int trust_rank(const std::string& trust);

// Changes the statuses in place and gives one LF-ended line per change:
// "- stale #<id> <key> = <value> (quarantined, never verified)",
// "- merged #<id> <key> = <value> into #<other>" or
// "- superseded #<id> <key> = <value> by #<other>", the key and value with
// every byte below 0x20 as a blank, so that each change is exactly one line.
// A fact only counts as a partner while it is still live, so every key keeps
// one live fact.
std::string dream_consolidate(std::vector<Fact>& facts, int64_t stale_age);

}  // namespace orlem
