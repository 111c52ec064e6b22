#pragma once
// The field escaping of every tab-separated store (facts, skills, thought map,
// persona notes, critic queue, claims, GUI binds). It is not a general escaper:
// only backslash, TAB and LF are encoded, so a field never holds a raw separator,
// and every other byte (CR included) is stored as it is.

#include <string>
#include <string_view>
#include <vector>

namespace orlem {

// Appends the text to out with "\" written as "\\", TAB as "\t" and LF as "\n".
// The text must not be a view into out.
void tsv_escape(std::string& out, std::string_view text);

// The decoded field: "\t" gives TAB, "\n" gives LF, a backslash before any other
// byte gives that byte ("\\" gives "\", "\r" gives "r"); a backslash that ends
// the field stays. Decoding an escaped text gives the text back.
std::string tsv_unescape(std::string_view field);

// The pieces between separators, empty ones included: "a\t\tb" gives three
// fields, "a\n" gives "a" and an empty last line. Views into the text.
std::vector<std::string_view> split_at(std::string_view text, char separator);

}  // namespace orlem
