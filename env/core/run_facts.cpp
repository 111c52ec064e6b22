/*
 * Builds the RUN FACTS text from the action log and the current numbers, and checks whether any
 * number has moved from its first-seen value. run_facts_block walks the sent steps and summarises
 * each distinct command once, then hands the current and first-seen numbers to change_list.
 * env_rows_scan and numbers_changed both rely on moved(), which compares parsed decimals, so
 * "10.0" and "10" read as equal and any non-number reads as 0. The views kept in run_facts_block
 * point into the log's own strings, so the log must not change during the call.
 */
#include "env/core/run_facts.h"

#include <cstdint>
#include <vector>

#include "env/base/ascii.h"
#include "env/core/change_list.h"
#include "env/core/table_fields.h"
#include "env/tmap/decimal_number.h"
#include "env/tmap/row_field.h"
#include "env/tmap/run_progress.h"

namespace env {

namespace {

// A note is added only while the joined notes are under 177 bytes, so the last note added may run
// past the bound. Two 100-byte notes make 202 bytes, so a third is dropped.
constexpr std::size_t kNotesBytes = 177;
// A summary is appended only while the list is under 977 bytes. Eight 122-byte summaries with
// seven ", " separators make 990 bytes, so a ninth is dropped.
constexpr std::size_t kByCommandBytes = 977;

// A value that is no plain decimal number counts as 0.
double number_or_zero(std::string_view text) {
  double value = 0;
  // When parsing fails the result is 0, whatever value was left holding.
  return read_decimal_number(text, value) ? value : 0;
}

// The first-seen value of the name, when it has one that differs from now.
bool moved(std::string_view first_seen, std::string_view name, std::string_view now_value) {
  std::string first_value;
  // A name with no first-seen row never counts as moved.
  if (!env_row_field(first_seen, std::string(name) + "=", first_value)) return false;
  // Both sides go through number_or_zero, so "lots" against "0" compares 0 with 0 and does not
  // count as moved.
  return number_or_zero(first_value) != number_or_zero(now_value);
}

// Counts only the sent steps whose command matches byte for byte, so a case variant grouped under
// this command adds neither to its count nor to its notes.
void command_summary(const ActionLog& log, std::string_view command, std::string& list) {
  int64_t count = 0;
  std::string notes;
  for (const EnvStep& step : log) {
    if (!step.was_sent || step.command != command) continue;
    ++count;
    // Sends without a note still count toward the total.
    if (step.note.empty() || notes.size() >= kNotesBytes) continue;
    if (!notes.empty()) notes += "; ";
    notes += step.note;
  }
  // The count and notes are built first; once the list has reached its bound the whole summary is
  // skipped.
  if (list.size() >= kByCommandBytes) return;
  if (!list.empty()) list += ", ";
  list += command;
  // A single send shows the bare command, with no "x1".
  if (count > 1) list += " x" + std::to_string(count);
  if (!notes.empty()) list += " [" + notes + "]";
}

}  // namespace

void run_facts_block(const ActionLog& log, std::string_view first_seen, std::string& out) {
  int64_t sent = 0;
  std::vector<std::string_view> seen;
  std::string by_command;
  for (const EnvStep& step : log) {
    if (!step.was_sent) continue;
    ++sent;
    bool listed = false;
    // The first spelling seen, compared without case, stands for the group; later case variants
    // are skipped here.
    for (std::string_view command : seen) listed = listed || base::equals_ci(command, step.command);
    if (listed) continue;
    seen.push_back(step.command);
    command_summary(log, step.command, by_command);
  }
  // Without any send nothing is appended, even when numbers have changed.
  if (sent == 0) return;
  out += "- you sent " + std::to_string(sent) +
         " commands so far (by command, with each change one of its sends made to your numbers): " + by_command + "\n";
  std::string changed;
  std::string same;
  int64_t same_count = 0;
  change_list(current_numbers(), first_seen, changed, same_count, same);
  if (changed.empty()) {
    out += "- none of your numbers has changed this run\n";
  } else {
    out += "- your numbers that changed this run (start -> now): " + changed + "\n";
  }
  if (!same.empty()) out += "- still the same as when you first saw them: " + same + "\n";
}

void env_rows_scan(std::string_view current, std::string& out, std::string_view gauge, std::string_view first_seen,
                   bool has_less, bool less) {
  const std::string_view name_wanted = base::trim_blanks(gauge);
  for_each_row(current, [&](std::string_view line) {
    // Once a match is written to out, every later row is ignored, so the first moved match wins.
    if (!out.empty()) return;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view name = line.substr(0, equals);
    // Only the gauge is trimmed; the row's name must match it apart from A-Z case. out then takes
    // the name as the current rows spell it.
    if (!base::equals_ci(name, name_wanted) || !moved(first_seen, name, line.substr(equals + 1))) return;
    out = (has_less && less) ? "-" : "+";
    out += name;
  });
}

bool numbers_changed(std::string_view first_seen) {
  bool changed = false;
  for_each_row(current_numbers(), [&](std::string_view line) {
    const std::size_t equals = line.find('=');
    // Rows without '=' are skipped rather than treated as numbers.
    if (equals != std::string_view::npos)
      changed = changed || moved(first_seen, line.substr(0, equals), line.substr(equals + 1));
  });
  return changed;
}

}  // namespace env
