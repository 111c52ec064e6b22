#pragma once
// One dream of a store and its journal, DREAMS.md: each dream appends a dated
// section with its change lines, saves the facts and commits the store.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orlem/store/store_upkeep.h"

namespace orlem {

// The stamp holds one day number; anything longer is not one.
inline constexpr std::size_t kDreamStampMaxBytes = 64;
// A section a day, a line per changed fact: past this the journal is refused
// as corrupt and later sections are lost, as when it cannot be written, rather
// than read and rewritten whole every day.
inline constexpr std::size_t kDreamJournalMaxBytes = std::size_t{64} << 20;

// The dream's log line shows at most this many of its change lines, within
// kDreamLoggedChangeBytes; the journal holds them all.
inline constexpr std::size_t kDreamLoggedChanges = 100;
inline constexpr std::size_t kDreamLoggedChangeBytes = 16384;

// The change lines as the dream's log line shows them: the first ones within
// both bounds, then "... and <N> more change(s)" for the rest; all of them
// when they fit.
std::string dream_changes_logged(std::string_view changes);

// Runs dream_consolidate on <dir>/facts.tsv, saves the facts, appends to
// <dir>/DREAMS.md "## Dream <date>: <n> change(s), applied", the change lines
// (or "- nothing to consolidate") and an empty line, and commits as "dream:
// <n> changes"; n counts the facts changed, one change line each. Gives the
// change lines as logged (dream_changes_logged; or the nothing line), then "applied <rev>" and, when anything
// changed, ", revert with: orlem revert <dir> <rev>" (the five characters
// "<dir>" as they stand), ended by LF; when no new commit was made (it
// failed, with its own log line, or cannot be made, as in a store folder
// that is a link) only the change lines. When facts.tsv could not be saved
// nothing is journalled or committed, and the one line "facts.tsv could not
// be saved: nothing applied" is given. A facts file or journal that is there
// but refused (not a regular file, or over its cap: one log line) is not
// written over.
std::string dream_journal(const std::string& dir, int64_t stale_age);

// The heartbeat's hook: at most one dream a UTC day per persona (the day's
// number kept in <store>/.dreamed, written before the dream runs), logged as
// "<persona> dream: <result>", and after it the start of the store's upkeep
// beside the loop (store_upkeep_start, within upkeep_limit_s) when the day's
// stamp was written, so that it runs at most once a day however often the
// agent starts. A refused stamp (one
// log line) means no dream. A dream that cannot save its facts is told once
// a day.
void maybe_dream(std::string_view persona, double upkeep_limit_s = kStoreUpkeepLimitS);

}  // namespace orlem
