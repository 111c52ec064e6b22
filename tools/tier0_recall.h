#pragma once
// Tier-0 recall, the tool through which the model quotes permanent reference
// text word for word: the one passage of the tier-0 banks in the texel corpus
// folder that best matches the query's keywords. Every bank the folder holds
// is searched, afresh on every call; nothing is written or logged.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Scores the first 1200 entries of every bank "<name>.dwel" in dir (index
// "<name>.dwel.idx.json", else the web chat server's "<stem>.idx.json")
// against the query's first 12 words of 4 bytes or more (runs of A-Z, a-z,
// 0-9, "_"). A word found in more than a quarter of a bank's first 200 entries
// is ignored there; otherwise each entry holding it (A-Z folded) gains the
// word's length times floor(S / (df + 1)), S being the sample size and df the
// entries of the sample that hold it. An entry needs two such words. Appends
// the best entry's first 700 bytes (a plain byte cut) and returns its score;
// returns 0 with out unchanged when nothing qualifies. Ties keep the earlier
// entry, in the folder's listing order and then the index order.
int64_t tier0_recall(const std::string& dir, std::string_view query, std::string& out);

}  // namespace tools
