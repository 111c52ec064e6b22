#pragma once
// Lists of account names kept as text, one name a line: the users list and the
// configured peers.

#include <string_view>

namespace skarvel {

// True when the name equals a line of the list (pieces between LF, a last piece
// without LF included) under full case folding (base::equals_folded). Nothing is
// trimmed, so "dicebot " or "dicebot\r" does not list "dicebot"; an empty line
// never matches.
bool name_listed(std::string_view list, std::string_view name);

}  // namespace skarvel
