#pragma once
// Reading a one-word verdict out of a judge model's answer.

#include <string>
#include <string_view>

namespace env {

// The first of the options (words separated by single blanks) that the answer,
// trimmed and with A-Z lowered, begins with: "Missed." gives "missed", and
// "nonexistent" gives "none". Empty when no option matches.
std::string pick_verdict_word(std::string_view answer, std::string_view options);

}  // namespace env
