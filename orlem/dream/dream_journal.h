#pragma once
// One dream of a store and its journal, DREAMS.md: each dream appends a dated
// section with its change lines, saves the facts and commits the store.

#include <cstdint>
#include <string>
#include <string_view>

namespace orlem {

// Runs dream_consolidate on <dir>/facts.tsv and appends to <dir>/DREAMS.md
// "## Dream <date>: <n> change(s), applied", the change lines (or "- nothing
// to consolidate") and an empty line; saves the facts and commits as
// "dream: <n> changes". Gives the change lines (or the nothing line), then
// "applied <rev>" and, when anything changed, ", revert with: orlem revert
// <dir> <rev>" (the five characters "<dir>" as they stand), ended by LF.
std::string dream_journal(const std::string& dir, int64_t stale_age);

// The heartbeat's hook: at most one dream a UTC day per persona (the day's
// number kept in <store>/.dreamed, written before the dream runs), logged as
// "<persona> dream: <result>".
void maybe_dream(std::string_view persona);

}  // namespace orlem
