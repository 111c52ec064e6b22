#pragma once
// Taking a program out of a text that may wrap it in a Markdown code fence: a
// model's answer, or the argument the model gives the compile-and-run tool.

#include <string>
#include <string_view>

namespace tools {

// out becomes the program: the text trimmed; when it holds "```", only what
// follows the line of the first fence, up to the next "```" (or the end),
// trimmed again. Whatever stands on the fence's own line (a language tag) is
// dropped, so a fence, code and fence on one line give an empty program.
void extract_fenced_code(std::string_view text, std::string& out);

}  // namespace tools
