/*
 * Answers one send to a replayed game. The fixture text is scored twice with the same scoring:
 * once for the best score and its tie count, then to pick the tied line chosen by send_count
 * modulo ties, so repeated sends rotate through equally good lines. The answer is chosen before
 * the command joins sent_log, so a command never meets its own "after". The adapter's counters and
 * bounded last-send fields, log and game text are updated afterwards.
 */
#include "env/core/replay_send.h"

#include <optional>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/claims/command_printed.h"
#include "env/core/command_catalog.h"
#include "env/core/replay_match.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace env {

namespace {

struct FixtureLine {
  std::string command;
  std::string answer;
  std::string after;
};

// Anything but a JSON object with string "cmd" and "out" members is dropped; a missing "after"
// becomes empty.
std::optional<FixtureLine> parse_fixture_line(std::string_view line) {
  const std::optional<platform::JsonValue> value = platform::json_parse(line);
  if (!value || value->kind != platform::JsonKind::object) return std::nullopt;
  std::optional<std::string> command = platform::json_string_member(*value, "cmd");
  std::optional<std::string> answer = platform::json_string_member(*value, "out");
  if (!command || !answer) return std::nullopt;
  FixtureLine out;
  out.command = std::string(base::trim_blanks(*command));
  out.answer = std::move(*answer);
  out.after = platform::json_string_member(*value, "after").value_or("");
  return out;
}

// Calls visit(line, score) for each usable line, in order.
template <typename Visit>
void score_lines(std::string_view fixture, const skarvel::ReplayAdapter& adapter, std::string_view command,
                 Visit visit) {
  // Returning false keeps the scan going over every line.
  base::any_piece(fixture, '\n', [&](std::string_view text) {
    const std::optional<FixtureLine> line = parse_fixture_line(text);
    if (line) visit(*line, env_match_command(adapter, line->command, command, line->after));
    return false;
  });
}

// Without a blank the whole command is the first word.
std::string_view first_word(std::string_view command) { return command.substr(0, command.find(' ')); }

}  // namespace

void replay_best_match(std::string_view fixture, const skarvel::ReplayAdapter& adapter, std::string_view command,
                       int64_t& best, int64_t& ties) {
  score_lines(fixture, adapter, command, [&](const FixtureLine&, int64_t score) {
    if (score > best) {
      best = score;
      ties = 1;
    } else if (score == best && score >= 0) {
      ++ties;
    }
  });
}

void replay_answer(std::string_view fixture, int64_t& index, skarvel::ReplayAdapter& adapter,
                   std::string_view command, int64_t best, std::string& answer) {
  score_lines(fixture, adapter, command, [&](const FixtureLine& line, int64_t score) {
    // Once index has passed 0 it is negative, so only the chosen line is expanded and a send's
    // "{up}" moves the clock at most once.
    if (index < 0 || score != best) return;
    if (index == 0) env_expand_clock(adapter, line.answer, answer);
    --index;
  });
}

void replay_send(skarvel::ReplayAdapter& adapter, std::string_view command, std::string_view catalog,
                 std::string& answer) {
  answer.clear();
  int64_t best = -1;
  int64_t ties = 0;
  replay_best_match(adapter.fixture_text, adapter, command, best, ties);
  // With two tied lines and send_count 4, index is 4 % 2 = 0; with no match, ties is 0 and index
  // -1.
  int64_t index = ties > 0 ? adapter.send_count % ties : -1;
  ++adapter.send_count;
  if (best >= 0) replay_answer(adapter.fixture_text, index, adapter, command, best, answer);

  bool live = false;
  catalog_row_live(catalog, first_word(command), live);
  // Invented means neither printed in the game's text nor the first word of a live catalogue row.
  if (!command_is_printed(command, adapter.game_text) && !live) ++adapter.invented;
  const std::string_view answer_kept = platform::utf8_head(answer, skarvel::replay_last_answer_max_bytes);
  if (command == adapter.last_command && answer_kept == adapter.last_answer) ++adapter.dup_sends;
  adapter.last_command = std::string(platform::utf8_head(command, skarvel::replay_last_command_max_bytes));
  adapter.last_answer = std::string(answer_kept);
  // The strict comparison keeps the log below its capacity, newline included.
  if (adapter.sent_log.size() + command.size() + 1 < skarvel::replay_sent_log_capacity) {
    adapter.sent_log += command;
    adapter.sent_log.push_back('\n');
  }
  skarvel::replay_add_game_text(adapter, answer);
}

}  // namespace env
