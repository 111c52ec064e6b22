#pragma once
// Fitting a long text into a prompt's byte budget.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Appends the text, or when it is longer than the budget, its first part cut at a
// character boundary (at a line boundary when one lies in the second half of the
// kept part), followed by the short "#" heading lines of the part cut away, one
// per line, while this call has appended less than budget + budget/4 bytes. The
// text must not be a view into out.
void clip_text(std::string_view text, std::size_t budget, std::string& out);

}  // namespace base
