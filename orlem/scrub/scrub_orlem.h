#pragma once
// The maintenance scrub of one persona's memory: entries that earlier
// conversations poisoned (claims about the agent's model and identity, leaked
// paths and names, failed fetches, refusals, known wrong answers, bot commands,
// formatting debris) are dropped whole from the facts, the skills, the chat
// rows of the thought map, the critic's queue and the chat history, each store
// by its own fixed markers; style notes that no longer pass the style-note test
// are reset to a neutral note.

#include <cstddef>
#include <string_view>

namespace orlem {

// The chat history only grows; the scrub holds it whole, twice, and leaves a
// larger one as it is.
inline constexpr std::size_t kHistoryScrubMaxBytes = std::size_t{64} << 20;

// Cleans the persona's stores, rewriting (atomically) only files that lost or
// changed an entry, commits the facts and the skills stores when they changed
// ("scrub <n> poisoned facts", "scrub <n> poisoned skills"), and prints
// "scrub_orlem(<persona>): personas_fixed=<n> facts_dropped=<n>
// skills_dropped=<n> tmap_dropped=<n> pend_dropped=<n> hist_dropped=<n>".
// A file that is no regular file or past its cap is left as it is, with one
// log line. A file that could not be saved (a full disk) keeps its entries
// and counts none, with one line "scrub_orlem(<persona>): <path> could not
// be saved and is left as it was", and no commit is made for it. False when
// any file could not be saved.
bool scrub_orlem(std::string_view persona);

}  // namespace orlem
