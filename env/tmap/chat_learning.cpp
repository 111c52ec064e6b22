/*
 * Turns what happened in a chat turn, a tool call or a game run into thought-map rows. A turn's
 * rows are gathered in a fixed order and written in one tmap_record_all call. A tool's outcome
 * reads the table's expectation and adds its own record in that same call, and a failure or a
 * proven contrary expectation appends a note for the model. A process-wide TmapRunState carries a
 * pending "(done)" from the run loop to the next verdict, which records it once and clears it.
 */
#include "env/tmap/chat_learning.h"

#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/tmap/tmap_expect.h"
#include "env/tmap/tmap_key.h"
#include "env/tmap/tmap_table.h"
#include "platform/files.h"
#include "platform/output.h"

namespace env {

using base::log_safe;
using base::trim_blanks;

namespace {

constexpr std::size_t kMinKeyBytes = 4;
constexpr std::size_t kMinWhyBytes = 6;
constexpr std::size_t kNextStepBytes = 180;
constexpr std::size_t kTurnBytes = 220;
// The note starts with two newlines because it is appended after a tool's own output.
constexpr std::string_view kSurpriseHead = "\n\n[SPHERE L6 SURPRISE -> L8 LOOP]: ";
constexpr std::string_view kSurpriseAdvice =
    "Do NOT guess or invent details \xE2\x80\x94 pivot to another verified source or state only confirmed facts.";

// Plain byte cut: rows are matched byte for byte, so the stored bytes stay as
// they were cut even inside a character.
std::string_view head(std::string_view text, std::size_t bytes) { return text.substr(0, bytes); }

}  // namespace

// tmap_key folds the message, so "what's 2+2" and "What's 7+1" both become "what's #+#" and share
// rows. The outcomes follow the order goal, next, chat, why, which is the order separate records
// would use; chat and chat_why rows carry no reward. The reason is checked after trimming, so "
// ok.  " is 3 bytes and is not recorded.
void tmap_chat_lut_update(std::string_view dir, std::string_view message, std::string_view route,
                          std::string_view next, std::string_view why, bool ok, int64_t reward) {
  std::string key;
  tmap_key(message, true, key);
  if (dir.empty() || key.size() < kMinKeyBytes) return;
  // The folder is made before the single load and save.
  platform::make_dirs(std::string(dir), 0700);
  const std::string next_cause = std::string(route) + "|" + key;
  const std::string_view next_t = trim_blanks(next);
  const std::string_view why_t = trim_blanks(why);
  std::vector<TmapOutcome> outcomes;
  if (!route.empty()) outcomes.push_back({"chat_goal", key, route, ok, reward});
  if (!next_t.empty() && !route.empty()) {
    outcomes.push_back({"chat_next", next_cause, head(next_t, kNextStepBytes), ok, reward});
  }
  if (!next_t.empty()) outcomes.push_back({"chat", key, head(next_t, kTurnBytes), ok, 0});
  if (why_t.size() >= kMinWhyBytes) outcomes.push_back({"chat_why", key, head(why_t, kTurnBytes), true, 0});
  tmap_record_all(dir, outcomes);
}

// The margin and expectation come from the lambda, which is applied to the table before the new
// record goes in.
bool surprise_note(std::string_view dir, std::string_view route, std::string_view tool, bool ok, std::string& out) {
  // One load serves the expectation and the record: the expectation is read
  // before the record, so a surprise never looks at its own record.
  std::string expected;
  int64_t margin = 0;
  const auto look = [&](const TmapTable& table) { margin = tmap_row_margin_in(table, route, tool, expected); };
  const std::string_view outcome = ok ? "ok" : "fail";
  // An expect row needs all three of dir, route and tool; otherwise the table is only loaded to
  // read the expectation.
  if (!dir.empty() && !route.empty() && !tool.empty()) {
    platform::make_dirs(std::string(dir), 0700);
    const std::string cause = tmap_expect_cause(route, tool);
    const TmapOutcome record{"expect", cause, outcome, true, 0};
    tmap_record_all(dir, std::span<const TmapOutcome>(&record, 1), look);
  } else {
    TmapTable table;
    tmap_load(dir, table);
    look(table);
  }
  // A failure is always a surprise; a success is one only when the expected outcome is something
  // other than "ok" with a margin of 1 or more, so "fail" at margin 2 warns while at margin 0 it
  // does not.
  const bool surprise = !ok || (margin >= 1 && !expected.empty() && expected != "ok");
  if (!surprise) return false;
  out += kSurpriseHead;
  out += tool;
  out += " returned ";
  out += outcome;
  if (!expected.empty()) {
    out += " (expected ";
    out += expected;
    out += "). ";
  } else {
    out += ". ";
  }
  out += kSurpriseAdvice;
  return true;
}

// A function-local static: one state per process, made on the first call.
TmapRunState& tmap_run_state() {
  static TmapRunState state;
  return state;
}

void tmap_verdict_update(bool ok, bool record) {
  TmapRunState& state = tmap_run_state();
  if (record && !state.pending_done_cause.empty() && !state.run_dir.empty()) {
    tmap_record(state.run_dir, "next", state.pending_done_cause, "(done)", ok, 0);
    platform::log_line("env map: done after " + log_safe(state.pending_done_cause) +
                       (ok ? " held" : " was too early"));
  }
  // The cause is cleared even when nothing was recorded, so a pending done is settled at most
  // once.
  state.pending_done_cause.clear();
}

}  // namespace env
