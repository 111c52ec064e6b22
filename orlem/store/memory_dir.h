#pragma once
// Where a persona keeps its memory: the orlem store (facts, trust policy and the
// other stores beside them) and the texel-memory directory dwel.

#include <string>
#include <string_view>

namespace orlem {

// HOME (nothing when unset or empty) + "/.local/share/" + the persona name with
// A-Z lowered + "/orlem". Creates the persona directory and the store (0700, one
// level each: missing parents are not made) and, when the store has no
// policy.tsv, seeds it from the default trust policy of the AI root,
// <root>/zorlan/orlem/policy.tsv (never from the working directory). Failures
// are silent: later reads of a missing store give empty results.
std::string memory_dir(std::string_view persona);

// The same with "/dwel" in place of "/orlem": the texel-memory directory, which
// holds the channel history. Created the same way; nothing is seeded.
std::string dwel_dir(std::string_view persona);

}  // namespace orlem
