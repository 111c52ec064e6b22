#pragma once
// HTML to one line of plain text, for page text handed to the model. Not a
// parser: one forward pass over the bytes, no element stack, no attributes,
// no failure. Tags, line breaks and runs of blanks become at most one space.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Appends the plain text of `html` to `out`, which is never cleared. `cap`
// limits the length of all of `out`, not what this call adds: the pass stops
// at the first step at which `out` holds `cap` bytes or more (so a two-byte
// entity text may overrun it by one byte, and the stop may split a UTF-8
// character). Script, head, nav, footer, select, noscript, svg and style
// blocks are left out; a few named and numeric entities are decoded.
void strip_html(std::string_view html, std::string& out, int64_t cap);

}  // namespace tools
