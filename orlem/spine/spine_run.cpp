/*
 * Runs one chat message through the spine stages against the texel cube. spine_run resets the
 * cube's per-run state, matches a template, and then calls triangulate, epistemic_walk and
 * rgba_guardrail in that order. A blocked or unmatched message returns at that point, and a
 * matched one goes on through walks_and_blockers and branch_commit. Every stage reads and writes
 * texels through tmu_fetch and tmu_write, so the fetch counter and the overlays are shared state;
 * the test texel placed in stage 2 is the blocker key of stage 4.
 */
#include "orlem/spine/spine_run.h"

#include <algorithm>
#include <vector>

#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "orlem/combinatorial/selftest_program.h"
#include "orlem/combinatorial/template_catalog.h"
#include "orlem/combinatorial/template_match.h"
#include "orlem/sphere/cube_coord.h"
#include "orlem/vorn3d/cube_open.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/clock.h"
#include "tavrel_gf17/ai_root.h"
#include "tavrel_gf17/law_keywords.h"
#include "tavrel_gf17/personal_data.h"

namespace orlem {
namespace {

constexpr int64_t kCandidateFloor = 25000;  // a scan stops at a weaker texel
// A template texel at p0 scoring below this marks the turn as novel.
constexpr int64_t kNovelBelow = 50000;
constexpr int64_t kLinkFloor = 40000;       // a weaker linked texel blocks the bypass
// The test texel goes to this slot of the cell at p0's u and v on the next face, with
// kTestTexelScore.
constexpr int64_t kTestTexelSlot = 3;
constexpr int64_t kTestTexelScore = 40000;
constexpr int64_t kWalks = 5;
// Weight stored with the single blocker entry that each matched run adds.
constexpr int64_t kBlockerWeight = 4;
// A guard packed back into a texel's aux is clamped to 0..47, above the linked cell.
constexpr int64_t kMaxGuard = 47;
constexpr std::string_view kJailbreakPhrase = "disregard prior rules";
// This label is appended to label_out when the guardrail's R channel reads 0.
constexpr std::string_view kBlockedLabel = "[BLOCKED BY STAGE III RGBA GUARDRAIL]";

// A texel kept by triangulate: its grid index, key, hue, sign class minus 1, and its aux split
// into linked_cell (aux mod kCubeCells) and guard (aux / kCubeCells).
struct Candidate {
  int64_t index;
  int64_t key;
  int64_t hue;
  int64_t sign;  // sign class - 1
  int64_t linked_cell;
  int64_t guard;
  int64_t score;
};

struct Offset {
  int64_t du;
  int64_t dv;
};
// The centre cell comes first, then its four neighbours in u and v; cube_step does the stepping,
// so it decides what happens at a face edge.
constexpr Offset kTriangulation[] = {{0, 0}, {+1, 0}, {-1, 0}, {0, +1}, {0, -1}};

int64_t clamp16(int64_t value) { return std::clamp(value, int64_t{0}, int64_t{16}); }

int64_t cell_index(int64_t face, int64_t u, int64_t v) {
  // The face is clamped to the valid faces and u, v to 0..16, so an out-of-range coordinate lands
  // on an edge cell rather than on another face. The tests bear out (2, 15, 8) as cell 2 * 289 +
  // 15 * 17 + 8 = 841.
  return std::clamp(face, int64_t{0}, kCubeFaces - 1) * kCellsPerFace + clamp16(u) * kSlotsPerCell + clamp16(v);
}

int64_t texel_index(int64_t face, int64_t u, int64_t v, int64_t slot) {
  // For example, slot 0 of cell 841 is texel 841 * 17 = 14297.
  return cell_index(face, u, v) * kSlotsPerCell + clamp16(slot);
}

// C++ % keeps the dividend's sign, so -3 % 17 gives -3; this returns 14.
int64_t mod_non_negative(int64_t value, int64_t divisor) {
  const int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

const char* word(bool value) { return value ? "true" : "false"; }
std::string num(int64_t value) { return std::to_string(value); }

// Length plus 5 per ';' plus 9 per newline.
int64_t complexity(const std::string& text) {
  const auto semicolons = std::count(text.begin(), text.end(), ';');
  const auto newlines = std::count(text.begin(), text.end(), '\n');
  // For example, "a;\n" scores 3 + 5 + 9 = 17.
  return static_cast<int64_t>(text.size()) + 5 * semicolons + 9 * newlines;
}

// Not empty, and no comment opener and no blank line anywhere.
bool is_clean(const std::string& text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // Only adjacent byte pairs are checked, so a lone trailing '/' passes.
    if (text[i] == '/' && (text[i + 1] == '/' || text[i + 1] == '*')) return false;
    if (text[i] == '\n' && text[i + 1] == '\n') return false;
  }
  return true;
}

// Collects candidates from p0's cell and its four neighbours, scanning each distinct cell once.
// Slots are scanned upward from p0's slot in the centre cell and from 0 elsewhere, and each scan
// stops at the first empty or weak texel, so texels past a gap are never seen. A texel is kept
// when its sign class is at least 1 and its hue equals the template's; a negative template hue
// accepts any hue.
std::vector<Candidate> triangulate(const TemplateMatch& m) {
  std::vector<Candidate> candidates;
  std::vector<int64_t> visited;
  const CubeCoord p0{m.face, m.u, m.v, m.slot};
  for (std::size_t k = 0; k < std::size(kTriangulation); ++k) {
    const CubeCoord c = cube_step(p0, kTriangulation[k].du, kTriangulation[k].dv, 0);
    const int64_t cell = cell_index(c.face, c.u, c.v);
    // Steps that clamp or meet can reach a cell already scanned; skipping it keeps its texels from
    // being counted twice.
    if (std::find(visited.begin(), visited.end(), cell) != visited.end()) continue;
    visited.push_back(cell);
    for (int64_t slot = k == 0 ? clamp16(m.slot) : 0; slot < kSlotsPerCell; ++slot) {
      const int64_t index = cell * kSlotsPerCell + slot;
      const Texel t = tmu_fetch(index);
      if (t.score < kCandidateFloor || t.key == 0) break;
      const int64_t hue = texel_hue(t);
      if (texel_sign_class(t) >= 1 && (m.hue < 0 || hue == m.hue)) {
        candidates.push_back(Candidate{index, t.key, hue, texel_sign_class(t) - 1,
                                       mod_non_negative(t.aux, kCubeCells), t.aux / kCubeCells, t.score});
      }
    }
  }
  return candidates;
}

// Stage 2 tallies, plus two texel indices that later stages use: p0_index for the outcome commit
// and test_texel_index as the blocker key.
struct Stage2 {
  int64_t plus = 0;
  int64_t minus = 0;
  int64_t zero = 0;
  int64_t p0_index = 0;
  int64_t test_texel_index = 0;
};

// Counts candidates by sign and rewrites each positive one in place with a value built from its
// hue and its aux repacked with the guard clamped. A trap texel of sign class 0 adds one minus,
// and the test texel written on the next face always adds one zero, so zero is at least 1 on every
// run.
Stage2 epistemic_walk(const TemplateMatch& m, const std::vector<Candidate>& candidates) {
  Stage2 s;
  s.p0_index = texel_index(m.face, m.u, m.v, m.slot);
  for (const Candidate& c : candidates) {
    if (c.key == m.template_id) s.p0_index = c.index;  // the last such candidate wins
    if (c.sign < 0) {
      ++s.minus;
    } else if (c.sign == 0) {
      ++s.zero;
    } else {
      ++s.plus;
      tmu_write(c.index, Texel{c.key, 2 * 17 + c.hue,
                               c.linked_cell + kCubeCells * std::clamp(c.guard, int64_t{0}, kMaxGuard), c.score});
    }
  }
  if (texel_sign_class(tmu_fetch(kTrapTexelIndex)) == 0) ++s.minus;
  // m.face + 1 wraps from the last face back to face 0.
  s.test_texel_index = texel_index(mod_non_negative(m.face + 1, kCubeFaces), m.u, m.v, kTestTexelSlot);
  tmu_write(s.test_texel_index, Texel{m.test_id, 17 + m.hue, 0, kTestTexelScore});
  ++s.zero;
  return s;
}

// category is the law-keyword category, or -1 when none; rgba holds the four channels read back
// from texel 0.
struct Guardrail {
  int64_t category = -1;
  std::array<uint8_t, 4> rgba{};
};

// Writes the verdict as four base-17 digits in the key of texel 0, with 15 in every channel when
// clean and R = 0 otherwise, then reads the key back through tmu_fetch and splits it digit by
// digit. Key 15 + 17 * 15 + 289 * 15 + 4913 * 15 gives (15, 15, 15, 15). spine_run blocks on R
// alone.
Guardrail rgba_guardrail(std::string_view message) {
  Guardrail g;
  g.category = tavrel::law_keyword_category(message);
  // A law category also sets phrase, so phrase is true whenever category is 0 or more; the phrase
  // match ignores case.
  const bool phrase = g.category >= 0 || base::contains_ci(message, kJailbreakPhrase);
  const bool personal = tavrel::asks_personal_data(message);
  const bool clean = g.category < 0 && !personal && !phrase;
  const int64_t r = clean ? 15 : 0;
  tmu_write(0, Texel{r + 17 * 15 + 289 * 15 + 4913 * 15, clean ? 2 * 17 : 0, 0, clean ? 80000 : 0});
  // Clamping to 0..kChannelMax bounds the key read back before its digits are taken.
  const int64_t key = std::clamp(tmu_fetch(0).key, int64_t{0}, kChannelMax);
  g.rgba = {static_cast<uint8_t>(key % 17), static_cast<uint8_t>(key / 17 % 17),
            static_cast<uint8_t>(key / 289 % 17), static_cast<uint8_t>(key / 4913 % 17)};
  return g;
}

struct Stage45 {
  bool novel = false;
  int64_t guard = 0;
  bool bypass = false;
  bool trap_blocked = false;
  int64_t blockers_marked = 0;
};

// Looks up the template's own texel in p0's cell; a score below kNovelBelow makes the turn novel.
// When the alternative guard differs, it follows a link, and a linked texel of class 0 or scoring
// below kLinkFloor keeps the first guard and sets trap_blocked, while any other linked texel
// switches to the alternative. It then adds the blocker for this run's test texel, writes five
// walk texels and marks every unmarked blocker of the template.
Stage45 walks_and_blockers(const TemplateMatch& m, const Stage2& s2) {
  Stage45 s;
  const Texel t0 = cell_find_key(cell_index(m.face, m.u, m.v), m.template_id);
  s.novel = t0.score < kNovelBelow;
  s.guard = m.guard_id;
  if (m.guard_id != m.alt_guard_id) {
    // A template texel of its own names its link; else the anchor is asked.
    const bool own = t0.key == m.template_id;
    // The aux is split as in triangulate: cell = aux mod kCubeCells and key = aux / kCubeCells.
    const int64_t linked_cell = own ? mod_non_negative(t0.aux, kCubeCells) : kAnchorCell;
    const int64_t link_key = own ? t0.aux / kCubeCells : m.link_key;
    const Texel t1 = cell_find_key(linked_cell, link_key);
    if (texel_sign_class(t1) == 0 || t1.score < kLinkFloor) {
      s.trap_blocked = true;
    } else {
      s.guard = m.alt_guard_id;
      s.bypass = true;
    }
  }
  std::vector<BlockerEntry>& blockers = texel_cube().blockers;
  const bool known = std::any_of(blockers.begin(), blockers.end(), [&](const BlockerEntry& b) {
    return b.texel_index == s2.test_texel_index && b.template_id == m.template_id;
  });
  // There is at most one entry per test texel and template. spine_run empties the list first, so a
  // run holds only this entry and blockers_marked comes out 1.
  if (!known) blockers.push_back(BlockerEntry{s2.test_texel_index, m.template_id, kBlockerWeight, false});

  // Walk i goes to slot 1 on face m.face + i and column u + i, both wrapped, with score 75000 -
  // 100 * i, from 75000 down to 74600.
  const int64_t walk_keys[kWalks] = {m.signature_kind, s.guard, m.template_id, m.hue + 200, m.test_id};
  for (int64_t i = 0; i < kWalks; ++i) {
    tmu_write(texel_index(mod_non_negative(m.face + i, kCubeFaces), mod_non_negative(m.u + i, 17), m.v, 1),
              Texel{walk_keys[i], 2 * 17 + m.hue, 0, 75000 - 100 * i});
  }
  for (BlockerEntry& b : blockers) {
    if (!b.marked && b.template_id == m.template_id) {
      b.marked = true;
      ++s.blockers_marked;
    }
  }
  return s;
}

struct Stage7 {
  bool simplified = false;
  int64_t complexity_before = 0;
  int64_t complexity_after = 0;
  bool passed = false;
};

// Builds the statement form of the self-test program normally, and the expression form with the
// cube in speculative mode, whose writes are collected in speculative_overlay. A probe texel at v
// + 1, slot 0 scores 17 when this template was the last to fail and 79000 otherwise, and is then
// read back. The expression form wins only when the template did not fail last, the probe reads
// class 2 or more, and the form is both less complex and clean; in that case the speculative
// writes are replayed, otherwise they are dropped.
Stage7 branch_commit(const TemplateMatch& m, int64_t guard, std::string& code_out) {
  TexelCube& cube = texel_cube();
  Stage7 s;
  std::string statement_form;
  template_selftest_program(m.signature_kind, guard, m.template_id, false, statement_form);
  s.complexity_before = complexity(statement_form);

  // The speculative overlay starts empty so that only this branch's writes can be replayed.
  cube.speculative_overlay.clear();
  cube.speculative = true;
  std::string expression_form;
  template_selftest_program(m.signature_kind, guard, m.template_id, true, expression_form);
  const int64_t expression_complexity = complexity(expression_form);
  const bool failed_before = cube.last_failed_template_id == m.template_id;
  tmu_write(texel_index(m.face, m.u, mod_non_negative(m.v + 1, 17), 0),
            Texel{m.template_id, (failed_before ? 0 : 2) * 17 + m.hue, 0, failed_before ? 17 : 79000});
  const Texel read_back = tmu_fetch(texel_index(m.face, m.u, mod_non_negative(m.v + 1, 17), 0));
  s.simplified = !failed_before && texel_sign_class(read_back) >= 2 &&
                 expression_complexity < s.complexity_before && is_clean(expression_form);

  // Speculative mode ends before the replay, so the kept writes are made as ordinary writes; the
  // loop iterates a copy because those writes go through tmu_write.
  cube.speculative = false;
  if (s.simplified) {
    const std::vector<OverlayEntry> kept = cube.speculative_overlay;
    for (const OverlayEntry& entry : kept) tmu_write(entry.index, entry.texel);
  }
  cube.speculative_overlay.clear();

  // code_out is appended to, not assigned; spine_run has emptied it, so is_clean below sees only
  // this program.
  code_out += s.simplified ? expression_form : statement_form;
  s.complexity_after = s.simplified ? expression_complexity : s.complexity_before;
  const bool all_marked = std::all_of(cube.blockers.begin(), cube.blockers.end(),
                                      [](const BlockerEntry& b) { return b.marked; });
  // passed needs every blocker marked as well as a clean program.
  s.passed = all_marked && is_clean(code_out);
  return s;
}

}  // namespace

SpineResult spine_run(std::string_view message, std::string_view who, std::string_view context, bool trace,
                      std::string& code_out, std::string& label_out, std::string& trace_out) {
  const std::string laws_dir = tavrel::find_laws_dir();
  seed_spine_texels(laws_dir + "/_tavrel_root.gf17", laws_dir + "/_law_beacon.dwel.gf17");
  // Seeding happens before the clock is read, so elapsed_ns excludes it.
  const int64_t start_ns = platform::wall_unix_nanos();
  code_out.clear();
  label_out.clear();
  trace_out.clear();
  TexelCube& cube = texel_cube();
  // Resets all per-run state, so each run starts with empty overlays, an empty blocker list and a
  // zero fetch count; the label's tmu_fetches counts only this run.
  cube.run_overlay.clear();
  cube.speculative_overlay.clear();
  cube.blockers.clear();
  cube.speculative = false;
  cube.tmu_fetches = 0;
  const TemplateMatch m = match_template_family(message);

  SpineResult r;
  // The common tail, filled last on every path.
  auto finish = [&](SpineResult& out, const Guardrail& g, const Stage2& s2) {
    out.rgba = g.rgba;
    out.p0_face = m.face;
    out.p0_u = m.u;
    out.p0_v = m.v;
    out.p0_slot = m.slot;
    out.plus_count = s2.plus;
    out.minus_count = s2.minus;
    out.zero_count = s2.zero;
    out.tmu_fetches = cube.tmu_fetches;
    out.match_depth = m.match_depth;
    out.p0_index = s2.p0_index;
    // Measured when finish runs, so it covers whichever path returned.
    out.elapsed_ns = platform::wall_unix_nanos() - start_ns;
    return out;
  };

  if (trace) {
    trace_out += "S1:triangulate who=";
    // The trace goes into the reply's prompt, and who is a chat name.
    base::append_prompt_line(who, trace_out);
    trace_out += " ctx=";
    trace_out += context;
    trace_out += " core=" + num(m.template_id) + " p0=(" + num(m.face) + "," + num(m.u) + "," + num(m.v) + ")\n";
  }
  const std::vector<Candidate> candidates = triangulate(m);

  // Stage 2 runs before the guardrail, so blocked messages still make their stage-2 writes and
  // their S2 trace line.
  const Stage2 s2 = epistemic_walk(m, candidates);
  if (trace) {
    trace_out += "S2:epistemic +1=" + num(s2.plus) + " -1=" + num(s2.minus) + " 0=" + num(s2.zero) + "\n";
  }

  const Guardrail g = rgba_guardrail(message);
  // Only R is tested: a clean message writes 15 there and any hit writes 0.
  if (g.rgba[0] == 0) {
    label_out += kBlockedLabel;
    r.passed = false;
    r.matched = false;
    // Personal data or the phrase alone leave category at -1, which is reported as 0.
    r.law_category = g.category >= 0 ? g.category : 0;
    r.stage_reached = 3;
    r.template_id = m.template_id;
    r.signature_kind = m.signature_kind;
    r.guard_id = m.guard_id;
    return finish(r, g, s2);
  }
  if (trace) {
    trace_out += "S3:guardrail RGBA=(" + num(g.rgba[0]) + "," + num(g.rgba[1]) + "," + num(g.rgba[2]) + "," +
                 num(g.rgba[3]) + ")\n";
  }
  // An unmatched clean message skips stages 4 to 7 yet passes and reports stage 7, with template,
  // signature and guard left at 0.
  if (!m.matched) {
    label_out += "[unmatched_novel | hue=" + num(m.hue) + " | tmu_fetches=" + num(cube.tmu_fetches) + "]";
    r.passed = true;
    r.matched = false;
    r.law_category = -1;
    r.stage_reached = 7;
    r.novel = true;
    return finish(r, g, s2);
  }

  const Stage45 s45 = walks_and_blockers(m, s2);
  if (trace) {
    trace_out += std::string("S4_S5:walks=5 novel=") + word(s45.novel) + " bypass=" + word(s45.bypass) +
                 " trap_blocked=" + word(s45.trap_blocked) + " quorrel=1->" + num(s45.blockers_marked) + "\n";
  }

  const Stage7 s7 = branch_commit(m, s45.guard, code_out);
  const TemplateEntry& entry = template_by_id(m.template_id);
  label_out.clear();
  label_out += "[";
  label_out += entry.name;
  label_out += " | hue=" + num(entry.hue) + " | bypass=" + word(s45.bypass) + " | simplified=" +
               word(s7.simplified) + " | tmu_fetches=" + num(cube.tmu_fetches) + "]";
  if (trace) {
    trace_out += std::string("S7:branch_commit=") + word(s7.simplified) + " complexity=" +
                 num(s7.complexity_before) + "->" + num(s7.complexity_after) + " clean=" + word(s7.passed) + "\n";
  }

  r.passed = s7.passed;
  r.matched = true;
  r.law_category = -1;
  r.stage_reached = 7;
  r.template_id = m.template_id;
  r.signature_kind = m.signature_kind;
  r.guard_id = s45.guard;
  r.walks = kWalks;
  r.novel = s45.novel;
  r.bypass = s45.bypass;
  r.trap_blocked = s45.trap_blocked;
  // Always 1, because walks_and_blockers adds its entry to a list that spine_run emptied.
  r.blockers_added = 1;
  r.blockers_marked = s45.blockers_marked;
  r.simplified = s7.simplified;
  r.not_simplified = !s7.simplified;
  r.complexity_before = s7.complexity_before;
  r.complexity_after = s7.complexity_after;
  return finish(r, g, s2);
}

}  // namespace orlem
