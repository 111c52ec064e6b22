#include "tools/task_flow.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/persona_name.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/utf8.h"
#include "tools/planning_store.h"

namespace tools {
namespace {

constexpr std::size_t kGoalMaxBytes = 240;
constexpr std::size_t kNoteMaxBytes = 220;
constexpr std::size_t kGoalMinBytes = 3;
constexpr std::size_t kRowMinFields = 4;
// The list is a few kilobytes at most; a file past this is left alone.
constexpr std::size_t kTaskFileCap = std::size_t{1} << 20;

constexpr std::string_view kUsage =
    "task_flow error: use 'add:goal', 'step:id:progress', 'done:id', or 'list'.";
constexpr std::string_view kWriteFailed = "task_flow error: write failed.";
constexpr std::string_view kNoIdLeft = "task_flow error: no task id is left.";

struct TaskFile {
  std::string path;
  std::string text;  // empty when missing or unreadable
  bool rewritable = true;  // false when a file stands there that could not be read whole
};

TaskFile read_task_file(std::string_view base) {
  TaskFile file;
  taskflow_file(base, base::current_persona_name(), file.path);
  platform::BoundedFile read = platform::read_file_bounded(file.path, kTaskFileCap);
  if (read.status == platform::FileRead::ok) {
    file.text = std::move(read.bytes);
  } else {
    // Only a file that is not there may be written fresh.
    file.rewritable = read.status == platform::FileRead::missing && !platform::file_exists(file.path);
  }
  return file;
}

// A failed write (or a file that was not read whole, whose rows a rewrite
// would lose) is reported instead of the success answer.
bool write_task_file(const TaskFile& file, std::string_view text) {
  return file.rewritable && platform::write_file_atomic(file.path, text);
}

// Cut at a character boundary, then tabs and line feeds made blanks, so that
// the text stays inside its field.
std::string field_text(std::string_view text, std::size_t max_bytes) {
  std::string field(platform::utf8_head(text, max_bytes));
  for (char& c : field) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return field;
}

void list_tasks(std::string_view text, std::string& out) {
  if (base::trim_blanks(text).empty()) {
    out += "(no TaskFlow goals tracked yet)";
    return;
  }
  out += "TASKFLOW GOALS:\n";
  for (std::string_view line : orlem::split_at(text, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() < kRowMinFields) continue;
    out += "# ";
    out += fields[0];
    out += " [";
    out += fields[1];
    out += "] ";
    out += fields[3];
    if (fields.size() > 4 && !fields[4].empty()) {
      out += " \xE2\x80\x94 ";
      out += fields[4];
    }
    out += '\n';
  }
}

// Nothing when the largest id is the largest number there is: no id is left.
std::optional<int64_t> next_id(std::string_view text) {
  int64_t largest = 0;
  for (std::string_view line : orlem::split_at(text, '\n')) {
    const std::optional<int64_t> id = platform::parse_int64(line.substr(0, line.find('\t')));
    if (id && *id > largest) largest = *id;
  }
  if (largest == INT64_MAX) return std::nullopt;
  return largest + 1;
}

void add_task(const TaskFile& file, std::string_view rest, std::string& out) {
  const std::string_view goal_text = base::trim_blanks(rest);
  if (goal_text.size() < kGoalMinBytes) {
    out += "task_flow error: empty goal.";
    return;
  }
  const std::optional<int64_t> next = next_id(file.text);
  if (!next) {
    out += kNoIdLeft;
    return;
  }
  const std::string id = std::to_string(*next);
  const std::string goal = field_text(goal_text, kGoalMaxBytes);
  std::string text = file.text;
  // A file edited by hand may lack its last line feed; the new row must not
  // run on into that line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += id + "\topen\t" + std::to_string(platform::wall_unix_seconds()) + "\t" + goal + "\t\n";
  if (!write_task_file(file, text)) {
    out += kWriteFailed;
    return;
  }
  out += "ok: created TaskFlow #" + id + " (open): " + goal;
}

void update_task(const TaskFile& file, std::string_view rest, bool done, std::string& out) {
  rest = base::trim_blanks(rest);
  std::string_view id = rest;
  std::string note;
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon >= 1) {
    id = base::trim_blanks(rest.substr(0, colon));
    note = field_text(base::trim_blanks(rest.substr(colon + 1)), kNoteMaxBytes);
  }

  std::string text;
  bool found = false;
  for (std::string_view line : orlem::split_at(file.text, '\n')) {
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() < kRowMinFields || fields[0] != id) {
      text += line;
      text += '\n';
      continue;
    }
    found = true;
    text += fields[0];
    text += '\t';
    text += done ? std::string_view("done") : fields[1];
    text += '\t';
    text += fields[2];
    text += '\t';
    text += fields[3];
    text += '\t';
    if (!note.empty()) {
      text += note;
    } else if (fields.size() > 4) {
      text += fields[4];
    }
    text += '\n';
  }
  if (!found) {
    out += "task_flow error: #";
    out += id;
    out += " not found.";
    return;
  }
  if (!write_task_file(file, text)) {
    out += kWriteFailed;
    return;
  }
  out += "ok: TaskFlow #";
  out += id;
  out += done ? " completed." : " updated.";
}

bool has_prefix(std::string_view text, std::string_view lower, std::string_view capital) {
  return text.starts_with(lower) || text.starts_with(capital);
}

}  // namespace

void taskflow_file(std::string_view base, std::string_view persona, std::string& path) {
  path.clear();
  path = is_scratch_base(base) ? std::string(base) : planning_store(persona);
  path += "/taskflow.tsv";
}

void task_flow(std::string_view base, std::string_view argument, std::string& out) {
  const TaskFile file = read_task_file(base);
  argument = base::trim_blanks(argument);
  if (argument.empty() || base::equals_ci(argument, "list")) {
    list_tasks(file.text, out);
  } else if (has_prefix(argument, "add:", "Add:")) {
    add_task(file, argument.substr(4), out);
  } else if (has_prefix(argument, "step:", "Step:")) {
    update_task(file, argument.substr(5), false, out);
  } else if (has_prefix(argument, "done:", "Done:")) {
    update_task(file, argument.substr(5), true, out);
  } else {
    out += kUsage;
  }
}

}  // namespace tools
