#pragma once
// Proving quarantined facts: a fact that waits in quarantine goes live once
// the output of a source the store trusts repeats its value as a whole token
// (the owner's own chat words, for example).

#include <string_view>

namespace orlem {

// Does nothing when the output is blank or the store's policy does not rate
// the source "trusted". Otherwise every fact of the persona's store whose
// status is "quarantine" and whose value occurs in the output as a whole token
// becomes "live" with the trust "verified:" + source; when any did, the facts
// are saved and, when the save held, the store is committed as "verify by
// <source>: <count> promoted" and persona + " memory: " + count + " quarantined
// facts proven by " + source is printed.
void verify_facts(std::string_view persona, std::string_view source, std::string_view output);

}  // namespace orlem
