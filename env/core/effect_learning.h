#pragma once
// Learning from the game's own words. After every command a run sends and
// whose replies it collected, learn_effects classifies the outcome, appends a
// line to the game's effects.tsv (time, situation, move, outcome, effect,
// change, reply excerpt, state before, TAB-separated), strengthens a lesson,
// derives rules (what a move needs first, a short cooldown, a price, a move
// that brings nothing, a prerequisite once a fix worked), updates the waits
// of the cooldown table, the catalogue and the need list, caps the tables and
// saves the game memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace env {

// Whether the last learned step made progress (it fixed a need, bought,
// unlocked or levelled something, or taught a prerequisite). The run loop
// clears it at the start of every run and reads it after each learned step.
bool& step_progress();

// The cleaned reply of the last learned step (at most 300 bytes). The run
// loop empties it at the start of every run.
std::string& previous_reply();

// One observation of the lessons table (key_width 3: situation, move,
// outcome) or the rules table (key_width 1: the rule head) at the key (its
// key fields TAB-joined): confirm strengthens the row with the key (and puts
// in a non-empty text), a contradiction weakens it and archives it once it is
// more contradicted than confirmed. A confirmation of a missing row appends
// "key TAB text TAB 1 TAB 0 TAB now TAB now"; a contradiction of one changes
// nothing.
void effect_row_update(std::string& table, std::size_t key_width, std::string_view key, std::string_view text,
                       bool confirm);

// Learns from the reply (raw, with chat markup) to the move, sent after
// previous_move (empty for a run's first command); who names the accounts
// whose messages were taken as the reply, one a line. Appends the outcome word
// ("none", "ok", "wait", "need", "fail", or "unverified" for a reply that no
// game account wrote, from which nothing is learned) to outcome and the change
// note (at most 120 bytes) to note. Does nothing while game memory is off.
void learn_effects(std::string_view move, std::string_view previous_move, std::string_view reply,
                   std::string_view who, std::string& outcome, std::string& note);

}  // namespace env
