/*
 * Records how a command's outcome compared with the expected one, in the expect and why rows of
 * the table. Once goal kind, command and label are given, tmap_expect_record records the observed
 * label. On a mismatch it also records the expected label, builds a note from the start of the
 * reply (or from the reason) and stores that note as a lesson through tmap_why_record.
 * tmap_why_record trims and cuts every lesson it stores.
 */
#include "env/tmap/expect_record.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/tmap/move_outcome.h"
#include "env/tmap/tmap_expect.h"
#include "env/tmap/tmap_table.h"

namespace env {
namespace {

constexpr std::size_t kMinLessonBytes = 6;
constexpr std::size_t kLessonBytes = 197;
constexpr std::size_t kEvidenceBytes = 120;
constexpr std::size_t kNoteEvidenceBytes = 110;
// A line break ends the evidence only once it holds this much.
constexpr std::size_t kEvidenceLineBytes = 13;

// The start of the reply with white space runs made one blank. The cuts are
// plain byte cuts: rows are matched byte for byte, so the stored bytes stay as
// they were cut.
std::string reply_evidence(std::string_view reply) {
  std::string evidence;
  bool pending_blank = false;
  for (char c : reply) {
    if (c == '\n') {
      // A line break ends the evidence once it holds 13 bytes; before that it counts as a blank.
      // So "ok", a break and "the door" give "ok the door", while "You see a lamp.", a break and
      // "More" stop at 15 bytes.
      if (evidence.size() >= kEvidenceLineBytes) break;
      pending_blank = true;
    } else if (static_cast<unsigned char>(c) <= 0x20) {
      pending_blank = true;
    } else {
      // A blank is written only before a following character, so leading and trailing white space
      // never appear.
      if (pending_blank && !evidence.empty()) evidence += ' ';
      evidence += c;
      pending_blank = false;
      if (evidence.size() >= kEvidenceBytes) break;
    }
  }
  return evidence;
}

}  // namespace

bool tmap_expect_record(std::string_view dir, std::string_view goal_kind, std::string_view command,
                        std::string_view expected, std::string_view label, std::string_view reply,
                        std::string_view reason, std::string& surprise) {
  if (goal_kind.empty() || command.empty() || label.empty()) return false;
  const std::string cause = tmap_expect_cause(goal_kind, command);
  tmap_record(dir, "expect", cause, label, true, 0);
  // Without an expectation there is nothing to compare, but a reason of 6 or more bytes is still
  // kept as a lesson.
  if (expected.empty()) {
    if (reason.size() >= kMinLessonBytes) tmap_why_record(dir, goal_kind, command, label, reason);
    return false;
  }
  // A match records only the observed label and reports no surprise.
  if (expected == label) return false;
  tmap_record(dir, "expect", cause, expected, false, 0);

  std::string evidence = reply_evidence(reply);
  // A reply with no visible characters falls back to the reason.
  if (evidence.empty() && reason.size() >= kMinLessonBytes) evidence = reason;
  std::string note = "expected ";
  note += expected;
  note += ", got ";
  note += label;
  if (!evidence.empty()) {
    note += ": ";
    // The evidence is cut to 110 bytes inside the note, and tmap_why_record then cuts the whole
    // note to 197 bytes.
    note += std::string_view(evidence).substr(0, kNoteEvidenceBytes);
  }
  tmap_why_record(dir, goal_kind, command, label, note);
  surprise += command;
  surprise += " -> ";
  surprise += note;
  return true;
}

void tmap_why_record(std::string_view dir, std::string_view goal_kind, std::string_view command,
                     std::string_view label, std::string_view lesson) {
  // Length is checked after trimming, so five bytes padded with blanks are still dropped.
  const std::string_view t = base::trim_blanks(lesson);
  if (goal_kind.empty() || command.empty() || t.size() < kMinLessonBytes) return;
  std::string cause;
  tmap_step_cause(goal_kind, command, label, cause);
  tmap_record(dir, "why", cause, t.substr(0, kLessonBytes), true, 0);
}

}  // namespace env
