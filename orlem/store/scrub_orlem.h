#pragma once
// The maintenance scrub of one persona's memory store.

#include <string_view>

namespace orlem {

// Drops the poisoned entries of the persona's stores, rewrites the changed files
// and prints one "scrub_orlem(<name>): ..." summary line.
void scrub_orlem(std::string_view persona);

}  // namespace orlem
