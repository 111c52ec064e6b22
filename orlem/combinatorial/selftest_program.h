#pragma once
// A template's self-test as a whole Zorlan program: the rendered function and a
// main that prints "OK" when the template's test expression holds, else writes
// "FAIL" to standard error and exits with 1. Only text is built here.

#include <cstdint>
#include <string>

namespace orlem {

// out becomes the three-line program: "import os;", the function, and main.
// Slice kinds (ids 8 and up) also declare the empty slice `empty` their tests
// pass. Expects the catalogue built (a match builds it).
void template_selftest_program(int64_t signature_kind_id, int64_t guard_id, int64_t template_id,
                               bool expr_style, std::string& out);

}  // namespace orlem
