#pragma once
// How a chat name reads to whoever sees it. That is Unicode's question, and
// Unicode's own data answers it (through ICU): which characters fold to which
// under NFKC case folding, which show nothing (White_Space,
// Default_Ignorable_Code_Point), and which are drawn alike (the confusable
// skeleton of UTS #39). No table of look-alikes is kept here.
//
// A name is read twice, once through NFKC case folding and once through NFKC
// alone (a capital I is drawn as a small l, which folding would hide), and a
// third time as it came when NFKC changes it (a compatibility character may
// be drawn as a letter where its NFKC form is not); each time marks and default-ignorable characters are dropped, and each
// character left is taken to its confusable skeleton and folded again. A
// character that is no letter or digit is left out, unless its skeleton is
// made of letters or digits that UTS #39 recommends: a "|" is drawn as an l,
// a logical-or sign as a v, and so reads. A letter reads as its skeleton,
// whatever that is made of, so a letter of a script whole in itself (Hangul,
// Syriac, Tifinagh, ...) reads as itself. A letter form that UTS #39 does not
// recommend for identifiers (a small capital, say, which the skeleton may
// take to a letter of its own, a small capital K to kra) may also read as
// what ICU's Latin-ASCII transform takes it to (the small capitals of a
// name to its capitals). No letter stands for any letter. Text that is no
// well-formed UTF-8 is read with each ill-formed byte as a character that is
// no letter.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace base {

// True when the name reads as one of `owns`, or as a name that begins with
// one of them, by either reading of each, each character of the name read by
// its skeleton or its Latin-ASCII form; an own name that has no letter or
// digit matches nothing. When ICU fails to read either, the name counts as
// reading as it.
bool reads_as_any(std::string_view name, std::span<const std::string_view> owns);

// True when nothing of the name reads as a letter or digit: it is empty, or
// made only of blanks, invisible characters, marks, punctuation or symbols.
bool shows_no_letter(std::string_view name);

// The length in bytes of the name's opening characters that show as a blank
// or as nothing: White_Space, Default_Ignorable_Code_Point, control and
// format characters.
std::size_t blank_lead_bytes(std::string_view name);

// The name on one line, as a line of chat shows it: every byte below 0x20
// and every character that breaks a line (Line_Break BK, CR, LF or NL: the
// next-line control, the line and paragraph separators) one blank; ill-formed
// bytes stay as they are.
std::string on_one_line(std::string_view name);

}  // namespace base
