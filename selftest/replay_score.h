#pragma once
// What one replayed run produced, measured by plain text tests, and the
// totals over the whole replay. Nothing here judges a pass or a failure: the
// REPLAY blocks and the TOTAL line are the whole result.

#include <cstdint>
#include <string>
#include <string_view>

#include "selftest/replay_scenario.h"
#include "skarvel/session/replay_adapter.h"

namespace selftest {

// Carried over every scenario of one replay, from 0.
struct ReplayTotals {
  int64_t offtopic = 0;
  int64_t runs = 0;
  int64_t path_ok = 0;
  int64_t no_reply = 0;
  int64_t json_leaks = 0;
  int64_t invented = 0;
  int64_t inferred = 0;
  int64_t dup_sends = 0;
  int64_t forbidden = 0;
  int64_t sent = 0;
};

// What the reply turn of one run gave.
struct ReplayRunResult {
  bool reply_ready = false;
  std::string_view reply_text;
  bool game = false;  // the run's game flag
  double secs = 0;    // from the run's start to its report
};

// Adds the run to the totals and gives its three lines, each ended by LF:
// "REPLAY <bot> <scenario> run=<n> reply=... secs=<secs>", "  cmds: " and the
// commands of the adapter's sent_log joined by " | ", and "  reply: " and the
// reply as it came.
std::string replay_score(const ReplayScenario& scenario, std::string_view bot_name, int64_t run_number,
                         const ReplayRunResult& result, const skarvel::ReplayAdapter& adapter, ReplayTotals& totals);

// "TOTAL <bot> offtopic=<n> runs=<n> ... sent=<n>" and LF.
std::string replay_total_line(std::string_view bot_name, const ReplayTotals& totals);

}  // namespace selftest
