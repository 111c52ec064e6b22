#pragma once
// The review after a run: the model grades each open or proven claim of the
// game as supported, contradicted or untested by the run's measured numbers,
// and may add one new claim. Two more supporting than contradicting reviews
// prove a claim; one more contradicting than supporting retires it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orlem/sphere/sphere_lookup.h"

namespace env {

// The system text of the review call.
extern const std::string_view claims_review_instructions;

// Appends the review prompt: GOAL, EVIDENCE (trimmed), the last 2777 bytes of
// the actions and replies, and IDEAS: every claim of the game folder that is
// not retired, numbered from 1 in file order ("none" when there is none).
void claims_review_prompt(std::string_view game_dir, std::string_view goal, std::string_view evidence,
                          std::string_view actions, std::string& prompt);

// Applies the model's answer to <game_dir>/claims.tsv: verdict lines
// ("<n> supported", "<n>. contradicted", ...) by the prompt's numbering, the
// first verdict per claim; the first "NEW: <idea> | TEST: <test>" line, unless
// it repeats a claim on file. Keeps at most 27 claims (retired ones go first,
// then open ones; proven ones stay) and rewrites the file through a temporary
// file. Gives the number of changes; 0 when nothing changed or the file could
// not be read (see claims_file) or written. A new claim made while the file is
// refused is held in memory (platform/held_writes) and added to the file,
// unless it repeats a claim there, as soon as the file reads cleanly or is
// gone; so are the ones added after it, until a version is found that holds
// them all.
int64_t claims_update(std::string_view game_dir, std::string_view answer);

// Half the sum of the mean best sphere similarity of the first list's keywords
// in the second and of the second's in the first, the first list's keyword
// always asked first; 0 when either list is empty.
double claim_similarity(const std::vector<orlem::SphereToken>& first, const std::vector<orlem::SphereToken>& second);

}  // namespace env
