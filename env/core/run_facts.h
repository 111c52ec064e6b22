#pragma once
// What a run measured about the player: the RUN FACTS the model reads every
// step, and the checks whether the player's numbers have moved. The run's
// numbers are env::current_numbers() (the latest value of each) beside the
// run's first_seen text (the first value it saw of each), both lines of
// name=value.

#include <string>
#include <string_view>

#include "env/core/action_log.h"

namespace env {

// Appends the RUN FACTS lines: the commands sent, by command (grouped without
// case, counted byte for byte, with the changes their sends made), the numbers
// that changed since first seen and those still the same. Nothing before the
// first send.
void run_facts_block(const ActionLog& log, std::string_view first_seen, std::string& out);

// Sets out to "+" or "-" (less set and has_less) and the number's name as the
// current numbers spell it, when a number named like the gauge (trimmed, A-Z
// folded) has moved since first seen; leaves it empty otherwise.
void env_rows_scan(std::string_view current, std::string& out, std::string_view gauge, std::string_view first_seen,
                   bool has_less, bool less);

// True when some current number differs from its first-seen value.
bool numbers_changed(std::string_view first_seen);

}  // namespace env
