#pragma once
// The action log of one environment run: an entry for every choice the run
// refused and for every command it sent, in order. Entries are only ever
// appended; the one change in place is a late reply joining the newest send.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// Each text field keeps at most one byte less than its capacity.
inline constexpr std::size_t kStepCommandBytes = 127;
inline constexpr std::size_t kStepOutcomeBytes = 15;
inline constexpr std::size_t kStepReplyBytes = 1799;
inline constexpr std::size_t kStepNoteBytes = 127;

struct EnvStep {
  std::string command;  // the command sent, or the one refused
  bool was_sent = false;
  // of a send: "ok", "need", "fail", "wait", "none", "unverified"; empty for a
  // refusal and for a send whose answer a stop cut (its outcome is unseen)
  std::string outcome;
  double logged_at = 0;  // monotonic seconds when appended
  std::string reply;     // what came back, or the refusal text
  std::string note;      // changes of the player's numbers that the send made
};

using ActionLog = std::vector<EnvStep>;

// Appends one entry, each text cut to its field at a UTF-8 boundary, stamped
// with the monotonic clock.
void env_log_action(ActionLog& log, std::string_view command, std::string_view reply, bool was_sent,
                    std::string_view outcome, std::string_view note);

// Index of the newest sent entry before `before` (the whole log for npos), or
// -1 when there is none.
int64_t latest_sent(const ActionLog& log, std::size_t before = std::string_view::npos);

// Appends the text to the reply of the entry, keeping the field's cut.
void extend_reply(EnvStep& step, std::string_view text);

// A reply that says nothing came back: at least 18 bytes, starting
// "(nothing came back".
bool is_no_answer_reply(std::string_view reply);

// Appends, to an empty out only, the command of the earliest sent entry whose
// command got answers at least twice while its newest send got none.
void silent_retry_command(const ActionLog& log, std::string& out);

}  // namespace env
