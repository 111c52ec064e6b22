#pragma once
// The reference of the maker's programming language, Zorlan, that the model
// gets when a turn asks for code and that the product knowledge tool quotes:
// its two dialects (indentation in .zr files, braces and semicolons in .vesk
// files), its scalar types, its postfix array types and the tool that tests
// code. The one copy of that text.

#include <string>

namespace model {

// Appends the seven lines of the reference, each ended by a line feed.
void language_reference_text(std::string& out);

}  // namespace model
