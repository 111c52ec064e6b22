#pragma once
// Progress accounting of a game run: which moves made since the goal's
// progress number last moved are waiting to be paid, paying them ("pay" rows)
// when the number moves the right way, charging a move that moves it the wrong
// way, and giving up on them after 7 sends without movement. Beside it, the
// run's numbers and the first value the run saw of each.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// One per process. The run loop resets it at the start of every run, setting
// map_dir (the game's knowledge directory) and progress_key.
struct RunProgress {
  std::string map_dir;       // empty: no accounting
  std::string progress_key;  // "-" (smaller is progress) or another sign byte, then the number's name
  std::string pending_links;  // unsettled links: cause, TAB, command (both tsv_escape'd), LF; no line twice
  int64_t sends_since_pay = 0;  // worked moves added since the last payout or give-up
  int64_t stalled = 0;          // worked moves since the number last moved the right way
};
RunProgress& run_progress();

// The run's current numbers, one line name=value each (a name holding "$" is a
// money amount). The run loop writes it; the thought map reads it.
std::string& current_numbers();

// Reads the money a game reply says was gained, 0 when it shows none. The
// reader lives with the game-reply readers above this library; the program
// installs it once. Without one, no reply counts as money gained, nor does an
// amount that is not finite.
using MoneyReader = double (*)(std::string_view reply);
void tmap_set_money_reader(MoneyReader reader);

// The signed amount of the named number (letters compared without case) in a
// changes text such as "coins +12.5, hp -3.0"; 0 when it is not there.
double tmap_link_lookup(std::string_view changes, std::string_view name);

// Accounts one move (cause and command of its "next" row; an empty cause for a
// late reply, which never adds a link): adds a worked move to the pending links,
// then pays every pending link with reward delta x 1000 when the progress number
// moved the right way (or, with gain, when the reply shows money gained),
// charges a worked move that moved it the wrong way (not an investment), and
// charges every pending link with reward 0 once 7 sends went by without
// movement. Writes "pay" rows into map_dir and "env map: ..." log lines.
void tmap_progress_note(std::string_view cause, std::string_view command, std::string_view changes,
                        std::string_view reply, bool worked, bool gain, bool invest);

// Appends to first_numbers every line of current_numbers whose name it does not
// hold yet, so that each number keeps the value the run first saw.
void tmap_link_progress(std::string& first_numbers);

}  // namespace env
