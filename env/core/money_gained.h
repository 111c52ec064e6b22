#pragma once
// How much money a game's reply says the player gained.

#include <string_view>

namespace env {

// The amount after "for $" when the reply (markup stripped here) holds a money
// word ("sold ", "earned ", "won $", "reward", ...), else the first earned,
// won or received dollar amount; 0 when it shows none or the amount is no
// decimal number. The thought map reads it through tmap_set_money_reader.
double money_gained(std::string_view reply);

}  // namespace env
