#pragma once
// A persona's store as months of use leave it, for the benchmarks: facts.tsv
// with `facts` rows and a history of `commits` commits of it (one fact and
// one journal section each: some 9,000 objects at the defaults, every one
// loose, as commit after commit leaves them, past git's own threshold for
// packing). Making it takes minutes: it is made once in a fixture folder and
// copied for each run.

#include <string>

namespace bench_rig {

// Makes the store in `dir` unless it holds one already; false when git failed.
bool make_grown_store(const std::string& dir, int facts, int commits);

// Copies the store `from` to `to` (cp -a); false when it failed.
bool copy_store(const std::string& from, const std::string& to);

// "<n> loose objects, <m> packs", as git counts them.
std::string objects_of(const std::string& dir);

}  // namespace bench_rig
