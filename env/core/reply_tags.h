#pragma once
// A game's reply read as tag lines, one LF-ended line per number it holds, in
// the order of the numbers:
//   "s <label>=<number>"  a state tag: a value the player has (the label stood
//                         before a colon ahead of the number, or is "have");
//   "e <label>=<number>"  an event tag: any other number the reply reports;
//   " $" before the "="   a money variant of either: a '$' stood before it;
//   "e wait=<seconds>"    a wait, when the reply holds a wait phrase and the
//                         number carries a time unit (s, sec, secs, m, min,
//                         mins, h).
// Labels are lowered; a number keeps its digits and points as printed, without
// its thousands commas.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Appends the tag lines of the text (the game's reply without chat markup).
void read_reply_tags(std::string_view text, std::string& tags);

// The seconds of the wait lines ("e wait=" and the digits after it, none
// counting 0), added up; held at the largest 64-bit count.
int64_t tag_wait_seconds(std::string_view tags);

// The rest of the first tag line that begins with the prefix and has at least
// one byte after it; false when no line does.
bool tag_after(std::string_view tags, std::string_view prefix, std::string_view& rest);

}  // namespace env
