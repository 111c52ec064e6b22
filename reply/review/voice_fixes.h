#pragma once
// Support for the first-person fix: models often write about the bot by name
// ("Kestel thinks...") where the bot should say "I".

#include <cstdint>
#include <string>
#include <string_view>

namespace reply {

// The note appended when a draft is written again in the first person; a new
// draft that parrots it (shares_word_run with a run of 4) is not taken.
inline constexpr std::string_view kThirdPersonHarnessNote =
    "\n\n[HARNESS]: That draft names you in the third person. Write it again, saying I, me, my and mine "
    "wherever it speaks of you.";

// How often the text names the bot as a whole word (ASCII case-insensitive;
// letters, digits, "_" and "-" continue a word), leaving out introductions
// ("I'm <name>", "I am <name>"). 0 for an empty name.
std::int64_t names_self_third_person(std::string_view text, std::string_view name);

// True when n consecutive words of the text (n >= 1) stand in the reference as
// consecutive words, both reduced by normalize_words. False when n < 1.
bool shares_word_run(std::string_view text, std::string_view reference, std::int64_t n);

// Appends the text's words to `out`: ASCII letters (lowered) and digits kept, a
// tab, line feed or blank becomes one blank (none at the start of `out` or after
// a blank), every other byte dropped, so "don't" becomes "dont". `text` must not
// be a view into `out`.
void normalize_words(std::string_view text, std::string& out);

}  // namespace reply
