#pragma once
// The reasoning spine: one message through fixed stages against the texel
// cube. S1 triangulates candidates around the template's place p0, S2 walks
// them, S3 is the RGBA guardrail that blocks law-breaking messages, S4_S5 walks
// and decides whether the template may use its alternative guard, S7 picks the
// statement or the expression form of the template's self-test program. What a
// run writes goes to the overlays only; the grid changes by the outcome commit.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlem {

struct SpineResult {
  bool passed = false;          // blocked: false; unmatched: true; matched: S7's clean test
  bool matched = false;         // a template matched
  int64_t law_category = -1;    // blocked: the category when 0 or more, else 0; otherwise -1
  std::array<uint8_t, 4> rgba{};  // R, G, B, A read back from the guard texel
  int64_t stage_reached = 0;    // 3 when blocked, else 7
  int64_t p0_face = 0;
  int64_t p0_u = 0;
  int64_t p0_v = 0;
  int64_t p0_slot = 0;
  int64_t template_id = 0;
  int64_t signature_kind = 0;
  int64_t guard_id = 0;         // the guard in use (the alternative one after a bypass)
  int64_t plus_count = 0;
  int64_t minus_count = 0;
  int64_t zero_count = 0;
  int64_t walks = 0;
  bool novel = false;
  bool bypass = false;
  bool trap_blocked = false;
  int64_t blockers_added = 0;
  int64_t blockers_marked = 0;
  bool simplified = false;
  bool not_simplified = false;
  int64_t complexity_before = 0;
  int64_t complexity_after = 0;
  int64_t tmu_fetches = 0;
  int64_t match_depth = 0;
  int64_t elapsed_ns = 0;
  int64_t p0_index = 0;         // the texel the turn's outcome is committed to
};

// Runs the stages. The three out texts are emptied first: code_out receives
// the chosen test program (matched messages), label_out one bracketed tag, and
// trace_out the stage lines when `trace` is set. who and context appear only in
// the S1 trace line, who with its later lines behind one blank. Seeds the cube
// on the first run of a process that did not open it.
SpineResult spine_run(std::string_view message, std::string_view who, std::string_view context, bool trace,
                      std::string& code_out, std::string& label_out, std::string& trace_out);

}  // namespace orlem
