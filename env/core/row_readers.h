#pragma once
// Readers over the game memory's line texts. None of them changes the memory.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Waits the game asked for, for the whole process: LF-ended lines of a move's
// first word, TAB and the wall-clock milliseconds at which it is ready ("0"
// cancels a wait). The last line for a word wins; never cleared.
std::string& cooldown_table();

// Appends the first line of the text that contains one of the phrases
// ("|"-separated, A-Z folded; an empty list takes the first non-empty line),
// trimmed and cut to 160 bytes at a character boundary. Appends nothing when
// no line is taken or the taken line trims to nothing.
void first_matching_line(std::string_view text, std::string_view phrases, std::string& out);

// The total of the times field over the lessons rows whose move and outcome
// are exactly these.
int64_t move_outcome_times(std::string_view move, std::string_view outcome);

// Appends "- <head>: <text> (seen <n>, against <n>)" and LF for each rule that
// scores 0.6 or more, while the output is shorter than 1777 bytes.
void rule_lines(std::string_view rules, std::string& out);

// The score of the first rules row whose head is exactly `head`, with its text
// appended to `text`; -1 and nothing appended when there is none.
double find_rule(std::string_view head, std::string& text);

// Seconds still to wait before the command's first word (its bytes before the
// first blank) is ready by the cooldown table; 0 when none.
double cooldown_left(std::string_view command);

}  // namespace env
