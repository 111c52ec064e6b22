/*
 * Reads the game's last.tsv from the adapter's games root. When the record's first field is a time
 * less than seven hours old, it appends one reminder line to the prompt, built from the record's
 * first five TAB fields.
 */
#include "env/core/last_run_summary.h"

#include "env/base/ascii.h"
#include "env/core/adapter_game_name.h"
#include "env/core/game_knowledge.h"
#include "env/core/table_fields.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"

namespace env {

namespace {

constexpr int64_t summary_max_age_seconds = 25200;

}  // namespace

void last_run_summary(const EnvAdapter& adapter, std::string_view bot_name, std::string& prompt) {
  // An adapter without a games_root function, such as a default EnvAdapter, gives no reminder.
  if (!adapter.games_root) return;
  const std::string games = adapter.games_root(bot_name);
  const std::string name = game_dir_name(run_game_name(adapter_game_name(adapter)));
  // A game name that reduces to empty has no folder to read, as the tests show for "?!".
  if (games.empty() || name.empty()) return;
  const int64_t now = platform::wall_unix_seconds();
  const platform::BoundedFile text = platform::read_file_bounded(games + "/" + name + "/last.tsv", kLastRunMaxBytes);
  if (text.status != platform::FileRead::ok) return;

  const std::string_view record = base::trim_blanks(text.bytes);
  const std::string_view time = tab_field(record, 0);
  // Only a leading digit counts as a time, so "soon" gives no reminder.
  if (time.empty() || time.front() < '0' || time.front() > '9') return;
  // A record from the future gives a negative age that still passes the check; age / 60 truncates
  // toward zero, so -61 s reads as "-1 min ago".
  const int64_t age = saturating_sub(now, leading_number(time));
  // 25199 s still gives "419 min"; 25200 s gives nothing.
  if (age >= summary_max_age_seconds) return;

  prompt.append("YOUR LAST RUN IN THIS GAME (the harness's own record, ");
  prompt.append(std::to_string(age / 60));
  prompt.append(" min ago; goal: ").append(tab_field(record, 1));
  prompt.append("; it ended: ").append(tab_field(record, 2));
  prompt.append("): the only commands you sent were ").append(tab_field(record, 3));
  prompt.append(". ").append(tab_field(record, 4));
  prompt.push_back('\n');
}

}  // namespace env
