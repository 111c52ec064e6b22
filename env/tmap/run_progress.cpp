/*
 * Settles a run's moves against its progress number. Each worked move's cause and command wait as
 * an escaped line in pending_links. When a change moves the number the right way, pay_links
 * replays every line as a paid "pay" row with reward delta times 1000, held within 1e15, and
 * clears the list. Nothing happens until map_dir is set in the process-wide run_progress.
 */
#include "env/tmap/run_progress.h"

#include <cmath>
#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/tmap/decimal_number.h"
#include "env/tmap/tmap_table.h"
#include "env/tmap/text_rows.h"
#include "orlem/store/tsv_escape.h"
#include "platform/numbers.h"
#include "platform/output.h"

namespace env {

using base::log_safe;

namespace {

constexpr double kRewardPerUnit = 1000;
// Amounts come from game replies: a reward is held within this, so that no
// reply's figure overflows the conversion or the score's folding.
constexpr double kRewardLimit = 1e15;
constexpr int64_t kGiveUpSends = 7;

MoneyReader money_reader = nullptr;

// Example: delta 12.5 gives 12500, and 1e20 gives 1e23, held at 1e15. A NaN product gives 0, while
// an infinite one is held at the limit.
int64_t reward_of(double delta) {
  double reward = delta * kRewardPerUnit;
  if (std::isnan(reward)) return 0;
  if (reward > kRewardLimit) reward = kRewardLimit;
  if (reward < -kRewardLimit) reward = -kRewardLimit;
  return platform::clamp_to_int64(reward);
}

// A link is one line, cause TAB command, each escaped like a table field so
// that a command holding a line feed is still paid under its own "next" row.
void add_link(std::string& links, std::string_view cause, std::string_view command) {
  std::string escaped_cause, escaped_command;
  orlem::tsv_escape(escaped_cause, cause);
  orlem::tsv_escape(escaped_command, command);
  tsv_row(links, escaped_cause, escaped_command);
}

// Records one "pay" row for every link line and gives how many it recorded;
// rows that tmap_record refuses count too.
int64_t pay_links(std::string_view map_dir, std::string_view links, bool ok, int64_t reward) {
  int64_t n = 0;
  while (!links.empty()) {
    const std::string_view line = take_line(links);
    const std::size_t tab = line.find('\t');
    // A line without a TAB is skipped and not counted; take_line has already moved past it.
    if (tab == std::string_view::npos) continue;
    tmap_record(map_dir, "pay", orlem::tsv_unescape(line.substr(0, tab)), orlem::tsv_unescape(line.substr(tab + 1)),
                ok, reward);
    ++n;
  }
  return n;
}

}  // namespace

RunProgress& run_progress() {
  static RunProgress progress;
  return progress;
}

std::string& current_numbers() {
  static std::string numbers;
  return numbers;
}

void tmap_set_money_reader(MoneyReader reader) { money_reader = reader; }

// Splits at each ", " and takes an item's last blank as the boundary. The name must fill
// everything before it, so "coin" misses "coins +1" and "coins" misses "silver coins +5". An
// unreadable amount moves on to a later item.
double tmap_link_lookup(std::string_view changes, std::string_view name) {
  if (name.empty()) return 0;
  std::size_t start = 0;
  while (start <= changes.size()) {
    const std::size_t end = changes.find(", ", start);
    const std::size_t stop = end == std::string_view::npos ? changes.size() : end;
    const std::string_view item = changes.substr(start, stop - start);
    const std::size_t j = item.rfind(' ');
    if (j != std::string_view::npos && j == name.size() && base::equals_ci(item.substr(0, j), name)) {
      std::string_view amount = item.substr(j + 1);
      if (!amount.empty() && amount.front() == '+') amount.remove_prefix(1);
      double value = 0;
      if (read_decimal_number(amount, value)) return value;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return 0;
}

void tmap_progress_note(std::string_view cause, std::string_view command, std::string_view changes,
                        std::string_view reply, bool worked, bool gain, bool invest) {
  RunProgress& p = run_progress();
  if (p.map_dir.empty()) return;
  const bool adds_link = worked && !cause.empty();
  // A key under 2 bytes names no number and no row is written. Any change or an investment resets
  // stalled, and each worked move raises it.
  if (p.progress_key.size() < 2) {
    if (!changes.empty() || invest) {
      p.stalled = 0;
    } else if (adds_link) {
      ++p.stalled;
    }
    return;
  }
  // The link is added before the change is measured, so the move that moved the number is paid
  // along with the others.
  if (adds_link) {
    add_link(p.pending_links, cause, command);
    ++p.sends_since_pay;
    ++p.stalled;
  }
  // With "-debt", "debt -40.0" becomes delta +40.
  const double sign = p.progress_key.front() == '-' ? -1 : 1;
  const std::string_view name = std::string_view(p.progress_key).substr(1);
  double delta = sign * tmap_link_lookup(changes, name);
  // The money fallback runs only with gain, no right-way movement and an installed reader. A
  // non-finite or non-positive amount leaves delta unchanged.
  if (gain && delta <= 0 && money_reader != nullptr) {
    const double money = money_reader(reply);
    if (std::isfinite(money) && money > 0) delta = money;
  }

  if (delta > 0) {
    const int64_t n = pay_links(p.map_dir, p.pending_links, true, reward_of(delta));
    platform::log_line("env map: " + std::to_string(n) + " links moved " + log_safe(name) + " (+" +
                       platform::format_double(delta) + ") after " + std::to_string(p.sends_since_pay) + " sends");
    p.pending_links.clear();
    p.sends_since_pay = 0;
    p.stalled = 0;
    return;
  }
  // A wrong-way move is charged on its own, but its link stays pending and is paid if a later move
  // makes progress. stalled is not reset. A late reply moving the number the wrong way falls
  // through to the give-up check.
  if (delta < 0 && adds_link) {
    if (invest) {
      p.stalled = 0;
      platform::log_line("env map: " + log_safe(command) + " invested toward goal (no penalty)");
      return;
    }
    tmap_record(p.map_dir, "pay", cause, command, false, reward_of(delta));
    platform::log_line("env map: " + log_safe(command) + " moved " + log_safe(name) + " the wrong way (" +
                       platform::format_double(delta) + ")");
    return;
  }
  // Give-up marks every pending link missed with reward 0, and stalled keeps counting.
  if (p.sends_since_pay >= kGiveUpSends) {
    const int64_t n = pay_links(p.map_dir, p.pending_links, false, 0);
    platform::log_line("env map: " + std::to_string(n) + " links did not move " + log_safe(name) + " in " +
                       std::to_string(p.sends_since_pay) + " sends");
    p.pending_links.clear();
    p.sends_since_pay = 0;
  }
}

void tmap_link_progress(std::string& first_numbers) {
  std::string_view numbers = current_numbers();
  while (!numbers.empty()) {
    const std::string_view line = take_line(numbers);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string first_value;
    // The key is the name plus "=". env_row_field needs a longer line, so a held line with no
    // value does not count as holding the number.
    if (env_row_field(first_numbers, line.substr(0, eq + 1), first_value)) continue;
    first_numbers += line;
    first_numbers += '\n';
  }
}

}  // namespace env
