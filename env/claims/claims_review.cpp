/*
 * Runs the claims review of a finished game run. claims_review_prompt numbers the game's
 * non-retired claims into a prompt. claims_update reads the answer back against a numbering built
 * the same way: it counts each verdict, adds at most one NEW claim, caps the list and rewrites
 * claims.tsv. The numbers point at the same claims only while the file is unchanged between the
 * two calls. When the file is refused, no claim is numbered, and a new claim goes into held rows
 * that merge_held_claims later writes into the file.
 */
#include "env/claims/claims_review.h"

#include <limits>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/claims/claim_list.h"
#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/keywords.h"
#include "orlem/store/tsv_escape.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/held_writes.h"

namespace env {

// The answer shape asked for here, a number, a space and a verdict word, with one optional "NEW:
// ... | TEST: ..." line, is what take_verdict and take_new_claim parse.
const std::string_view claims_review_instructions =
    "You are a player looking back at one finished run to learn how this environment works. EVIDENCE was "
    "measured by the harness from the environment's own replies. For each numbered IDEA write one line: its "
    "number, a space and one word: supported (numbers in EVIDENCE show it held in this run), contradicted "
    "(numbers in EVIDENCE show the opposite) or untested (this run does not show it either way). Be strict: only "
    "numbers in EVIDENCE count, never what seems likely, and one run of one action says nothing about a "
    "comparison between two actions. After those lines, if EVIDENCE points to something useful that no IDEA "
    "covers, add one last line that starts with \"NEW: \", then one plain sentence of at most 25 words with a "
    "general idea about this environment that numbers can check (what pays more, what an action costs, what an "
    "action needs first; a comparison between two actions is best), then \" | TEST: \" and one sentence of at "
    "most 25 words saying what to send and which number to watch in a later run. Name no person. Add no NEW "
    "line when nothing new stands out. Write nothing else.";

namespace {

// claims_review_prompt keeps only the last this many bytes of the actions.
constexpr std::size_t actions_max_bytes = 2777;
constexpr std::size_t idea_min_bytes = 12;
constexpr std::size_t idea_max_bytes = 277;
constexpr std::size_t test_max_bytes = 277;
constexpr std::size_t kept_claims = 27;
// A keyword similarity at or above this marks a new idea as a repeat.
constexpr double duplicate_similarity = 0.72;
constexpr std::string_view test_marker = " | TEST:";
constexpr std::string_view default_test = "run it again and compare the numbers";

// The positions of the claims that the review numbers: those not retired, in
// file order. The prompt and the update both build it from the file.
std::vector<std::size_t> numbered_claims(const ClaimList& list) {
  std::vector<std::size_t> numbered;
  for (std::size_t i = 0; i < list.claims.size(); ++i) {
    if (list.claims[i].status != ClaimStatus::retired) numbered.push_back(i);
  }
  return numbered;
}

// Supported 3 and contradicted 1 give proven; 2 and 1 give open; 1 and 2 give retired; a tie, such
// as 2 and 2, stays open.
void apply_status_rule(Claim& claim) {
  if (claim.contradicted > claim.supported) {
    claim.status = ClaimStatus::retired;
  } else if (claim.supported - claim.contradicted >= 2) {
    claim.status = ClaimStatus::proven;
  } else {
    claim.status = ClaimStatus::open;
  }
}

std::string_view status_word(ClaimStatus status) {
  switch (status) {
    case ClaimStatus::proven:
      return "proven";
    case ClaimStatus::retired:
      return "retired";
    case ClaimStatus::open:
      break;
  }
  return "open";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_verdict_gap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Stays at the int64 maximum instead of overflowing.
int64_t add_one(int64_t count) { return count < std::numeric_limits<int64_t>::max() ? count + 1 : count; }

// One verdict line; true when it changed a claim.
bool take_verdict(std::string_view line, const std::vector<std::size_t>& numbered, ClaimList& list, int64_t now) {
  if (line.empty() || !is_digit(line.front())) return false;
  std::size_t i = 0;
  uint64_t number = 0;
  while (i < line.size() && is_digit(line[i])) {
    // Digits stop adding once number passes the list size, so a long digit run cannot overflow and
    // still ends out of range: with three claims, "12" is rejected.
    if (number <= numbered.size()) number = number * 10 + static_cast<uint64_t>(line[i] - '0');
    ++i;
  }
  if (number < 1 || number > numbered.size()) return false;
  // "2.", "2:" and a bare "2" are all accepted before the gap, so "2. supported" and "2
  // contradicted" both count.
  if (i < line.size() && (line[i] == '.' || line[i] == ':')) ++i;
  while (i < line.size() && is_verdict_gap(line[i])) ++i;
  std::size_t end = i;
  while (end < line.size() && !is_verdict_gap(line[end])) ++end;
  const std::string_view word = line.substr(i, end - i);
  // Only the word's start is compared, so a word with text after it, such as "supported.", still
  // counts.
  const bool supported = base::starts_with_ci(word, "supported");
  if (!supported && !base::starts_with_ci(word, "contradicted")) return false;

  Claim& claim = list.claims[numbered[number - 1]];
  // The first verdict for a claim in one answer wins; later lines for it change nothing.
  if (claim.answered) return false;
  if (supported) {
    claim.supported = add_one(claim.supported);
  } else {
    claim.contradicted = add_one(claim.contradicted);
  }
  claim.updated = now;
  apply_status_rule(claim);
  claim.answered = true;
  return true;
}

// A new idea repeats a claim on file, whatever its status (a retired idea must
// not come back): the same bytes with A-Z folded, or, with the concept sphere,
// keywords close enough.
bool repeats_a_claim(std::string_view idea, const ClaimList& list) {
  for (const Claim& claim : list.claims) {
    if (base::equals_ci(list.idea(claim), idea)) return true;
  }
  // Without the sphere, only the byte match above can find a repeat.
  if (!orlem::sphere_ready()) return false;
  const std::vector<orlem::SphereToken> keywords = orlem::skill_keywords(idea, true);
  if (keywords.empty()) return false;
  for (const Claim& claim : list.claims) {
    const std::vector<orlem::SphereToken> known = orlem::skill_keywords(list.idea(claim), false);
    if (!known.empty() && claim_similarity(keywords, known) >= duplicate_similarity) return true;
  }
  return false;
}

// The rest of a "NEW:" line; true when it added a claim.
bool take_new_claim(std::string_view rest, ClaimList& list, int64_t now) {
  std::string_view idea = rest;
  std::string_view test;
  // Without the marker, the whole rest is the idea and the default test is used.
  const std::size_t marker = rest.find(test_marker);
  if (marker != std::string_view::npos) {
    idea = rest.substr(0, marker);
    test = rest.substr(marker + test_marker.size());
  }
  idea = base::trim_blanks(idea);
  test = base::trim_blanks(test).substr(0, test_max_bytes);
  if (test.empty()) test = default_test;
  // The test is cut to its cap, but an idea out of bounds or holding a TAB is rejected rather than
  // cut.
  if (idea.size() < idea_min_bytes || idea.size() > idea_max_bytes || idea.find('\t') != std::string_view::npos) {
    return false;
  }
  if (repeats_a_claim(idea, list)) return false;
  Claim& claim = list.add(idea, test);
  claim.updated = now;
  return true;
}

// Marks claims of the status as dropped, in file order, while more than the
// kept number are left.
void drop_while_over(ClaimList& list, ClaimStatus status, std::size_t& left) {
  for (Claim& claim : list.claims) {
    // left counts the claims not yet dropped across both passes, so the open pass drops only what
    // the retired pass could not.
    if (left <= kept_claims) return;
    if (claim.dropped || claim.status != status) continue;
    claim.dropped = true;
    --left;
  }
}

std::string claims_text(const ClaimList& list) {
  std::string text;
  for (const Claim& claim : list.claims) {
    if (claim.dropped) continue;
    orlem::tsv_escape(text, list.idea(claim));
    text.push_back('\t');
    orlem::tsv_escape(text, list.test(claim));
    text.push_back('\t');
    text.append(status_word(claim.status)).push_back('\t');
    text.append(std::to_string(claim.supported)).push_back('\t');
    text.append(std::to_string(claim.contradicted)).push_back('\t');
    text.append(std::to_string(claim.updated)).push_back('\n');
  }
  return text;
}

// Keeps at most the kept number: retired claims go first, then open ones;
// proven ones stay.
void cap_claims(ClaimList& list) {
  // With 30 claims, 2 of them retired and 5 open, both retired claims go and then the oldest open
  // one, leaving 27. When retired and open claims are too few to reach 27, proven ones stay and
  // the list keeps more.
  std::size_t left = list.claims.size();
  drop_while_over(list, ClaimStatus::retired, left);
  drop_while_over(list, ClaimStatus::open, left);
}

// The claim with its counts and status, added to another list.
void copy_claim(const ClaimList& from, const Claim& claim, ClaimList& to) {
  Claim& copy = to.add(from.idea(claim), from.test(claim));
  copy.status = claim.status;
  copy.supported = claim.supported;
  copy.contradicted = claim.contradicted;
  copy.updated = claim.updated;
}

// The held claims that the file's claims do not repeat, added after them.
platform::HeldMerge merge_held_claims(const std::string&, const std::string* now, std::string& held,
                                      std::string& version) {
  // now is the file's current text, or null when there is none; held claims that repeat a claim on
  // file are skipped, so merging the same held rows again adds nothing.
  ClaimList list;
  if (now != nullptr) claims_in(*now, list);
  ClaimList mine;
  claims_in(held, mine);
  bool added = false;
  for (const Claim& claim : mine.claims) {
    if (repeats_a_claim(mine.idea(claim), list)) continue;
    copy_claim(mine, claim, list);
    added = true;
  }
  // Nothing to add means the held rows are settled without a write.
  if (!added) return platform::HeldMerge::done;
  cap_claims(list);
  version = claims_text(list);
  // A write is asked for only when the capped text differs from what the file holds.
  return now != nullptr && version == *now ? platform::HeldMerge::done : platform::HeldMerge::write;
}

// The claims a review added while the file was refused, as claims.tsv rows
// (platform/held_writes), and the ones added after them until a version of
// the file is found to hold every one.
const platform::HeldKind& held_claims_kind() {
  // One shared kind, built on first use, ties the held rows for claims.tsv to its size cap and
  // merge.
  static const platform::HeldKind kind{.max_bytes = kClaimsFileMaxBytes, .merge = merge_held_claims};
  return kind;
}

// The rows of the list's claims from `first` on.
std::string claims_from(const ClaimList& list, std::size_t first) {
  ClaimList tail;
  for (std::size_t i = first; i < list.claims.size(); ++i) {
    const Claim& claim = list.claims[i];
    // Claims marked dropped by the cap are left out of the rows.
    if (!claim.dropped) copy_claim(list, claim, tail);
  }
  return claims_text(tail);
}

}  // namespace

void claims_review_prompt(std::string_view game_dir, std::string_view goal, std::string_view evidence,
                          std::string_view actions, std::string& prompt) {
  ClaimList list;
  // The result is not checked: a refused file leaves the list empty, so the prompt numbers none,
  // just as claims_update numbers none.
  claims_file(game_dir, list);
  prompt.append("GOAL: ");
  base::append_prompt_line(goal, prompt);
  prompt.append("\nEVIDENCE:\n").append(base::trim_blanks(evidence));
  prompt.append("\nACTIONS AND REPLIES (newest last):\n");
  // Keeps the newest end, so 3000 bytes of actions become their last 2777.
  prompt.append(actions.substr(actions.size() > actions_max_bytes ? actions.size() - actions_max_bytes : 0));
  prompt.append("\nIDEAS:\n");
  const std::vector<std::size_t> numbered = numbered_claims(list);
  for (std::size_t n = 0; n < numbered.size(); ++n) {
    const Claim& claim = list.claims[numbered[n]];
    prompt.append(std::to_string(n + 1)).append(". ").append(list.idea(claim));
    prompt.append(" (test: ").append(list.test(claim)).append(")\n");
  }
  // With no claim, "none" tells the reader there is nothing to number.
  if (numbered.empty()) prompt.append("none\n");
}

int64_t claims_update(std::string_view game_dir, std::string_view answer) {
  if (game_dir.empty()) return 0;
  const std::string path = std::string(game_dir) + "/claims.tsv";
  ClaimList file_list;
  // The rewrite would lose the claims it could not read: a new claim is held
  // instead, and the prompt numbered none of the file's.
  const bool refused = !claims_file(game_dir, file_list);
  // A refused file gets held rows made for it, and they are loaded as the list; otherwise held is
  // whatever rows are already held, and may be null.
  std::string* held = refused ? &platform::hold_rows(path, held_claims_kind()) : platform::held_rows(path);
  ClaimList held_list;
  if (refused) claims_in(*held, held_list);
  ClaimList& list = refused ? held_list : file_list;
  const std::size_t claims_before = list.claims.size();
  // With no numbering, every verdict line is rejected, so only a NEW line can change the held
  // list.
  const std::vector<std::size_t> numbered = refused ? std::vector<std::size_t>{} : numbered_claims(list);
  const int64_t now = platform::wall_unix_seconds();

  int64_t changes = 0;
  bool new_line_seen = false;
  std::size_t start = 0;
  // The <= runs one more pass for the text after the last LF, and one pass for an empty answer.
  while (start <= answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    const std::string_view line = base::trim_blanks(answer.substr(start, end - start));
    start = end + 1;
    if (base::starts_with_ci(line, "NEW:")) {
      // Only the first NEW line is tried; later ones are ignored even when the first was rejected.
      if (!new_line_seen && take_new_claim(line.substr(4), list, now)) ++changes;
      new_line_seen = true;
    } else if (take_verdict(line, numbered, list, now)) {
      ++changes;
    }
  }
  if (changes == 0) return 0;

  cap_claims(list);
  if (refused) {
    *held = claims_text(list);
    // Held changes report 0, since the file itself is unchanged.
    return 0;
  }
  // The rows added by this update, taken from the capped list before the write.
  const std::string added = claims_from(list, claims_before);
  // A failed write reports no change and leaves the held rows as they were.
  if (!platform::write_file_atomic(path, claims_text(list))) return 0;
  // Once written, the new rows join rows that are still held, so a merge that is still pending
  // also sees them.
  if (held != nullptr) held->append(added);
  return changes;
}

// The similarity that repeats_a_claim compares against duplicate_similarity.
double claim_similarity(const std::vector<orlem::SphereToken>& first, const std::vector<orlem::SphereToken>& second) {
  return orlem::sphere_set_similarity(first, second);
}

}  // namespace env
