/*
 * Turns one JSON line of a scenario file into a ReplayScenario and derives what the replay runner
 * needs from it: the history as chat records, the reply context, the fixture file path and the run
 * count. parse_replay_scenario rejects a line only when it is not a JSON object or lacks a string
 * name, goal or asker. Every other member falls back to a default when it is missing or has
 * another type. The helpers in the anonymous namespace read the list members and the hist array,
 * skipping malformed elements instead of failing the line.
 */
#include "selftest/replay_scenario.h"

#include "env/base/ascii.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "platform/numbers.h"

namespace selftest {

namespace {

// This count is used both when NEVO_REPLAY_RUNS is unset and when its value does not parse.
constexpr int64_t kDefaultRuns = 3;

using platform::JsonKind;
using platform::JsonValue;

// An object member becomes one nullopt per member; for example {"a":1,"b":2} gives two entries
// that never match. A number or string member gives an empty list, since neither branch runs.
ReplayList list_member(const JsonValue& object, std::string_view name) {
  ReplayList list;
  const JsonValue* member = platform::json_member(object, name);
  if (member == nullptr) return list;
  if (member->kind == JsonKind::object) {
    list.resize(member->members.size());
  } else if (member->kind == JsonKind::array) {
    for (const JsonValue& item : member->items) {
      if (item.kind == JsonKind::string) {
        list.emplace_back(item.text);
      } else {
        list.emplace_back(std::nullopt);
      }
    }
  }
  return list;
}

std::vector<std::pair<std::string, std::string>> history_lines(const JsonValue& object) {
  std::vector<std::pair<std::string, std::string>> lines;
  const JsonValue* hist = platform::json_member_of(object, "hist", JsonKind::array);
  if (hist == nullptr) return lines;
  for (const JsonValue& item : hist->items) {
    // An element that is not an array of at least two entries is skipped. Entries past the second
    // are ignored, so ["Nevo","yo","extra"] still gives (Nevo, yo), while ["only"] and a bare "x"
    // give nothing.
    if (item.kind != JsonKind::array || item.items.size() < 2) continue;
    const JsonValue& speaker = item.items[0];
    const JsonValue& text = item.items[1];
    if (speaker.kind != JsonKind::string || text.kind != JsonKind::string) continue;
    lines.emplace_back(speaker.text, text.text);
  }
  return lines;
}

}  // namespace

std::optional<ReplayScenario> parse_replay_scenario(std::string_view line) {
  const std::optional<JsonValue> value = platform::json_parse(line);
  if (!value || value->kind != JsonKind::object) return std::nullopt;
  std::optional<std::string> name = platform::json_string_member(*value, "name");
  std::optional<std::string> goal = platform::json_string_member(*value, "goal");
  std::optional<std::string> asker = platform::json_string_member(*value, "asker");
  if (!name || !goal || !asker) return std::nullopt;
  ReplayScenario scenario;
  scenario.name = std::move(*name);
  scenario.goal = std::move(*goal);
  scenario.asker = std::move(*asker);
  // Only a JSON boolean true sets owner. The string "true" fails the boolean kind check and leaves
  // owner false.
  const JsonValue* owner = platform::json_member_of(*value, "owner", JsonKind::boolean);
  scenario.owner = owner != nullptr && owner->boolean;
  scenario.reply_ctx = platform::json_string_member(*value, "reply_ctx").value_or("");
  scenario.history = history_lines(*value);
  scenario.game = platform::json_string_member(*value, "game");
  scenario.rows = platform::json_string_member(*value, "rows");
  scenario.prev_q = platform::json_string_member(*value, "prev_q");
  scenario.prev_reply = platform::json_string_member(*value, "prev_reply");
  scenario.want_text = list_member(*value, "want_text");
  scenario.forbid_text = list_member(*value, "forbid_text");
  scenario.expect = list_member(*value, "expect");
  scenario.forbid = list_member(*value, "forbid");
  return scenario;
}

std::string replay_fixture_path(std::string_view scenario_path, const ReplayScenario& scenario) {
  const std::size_t slash = scenario_path.rfind('/');
  // The folder keeps its trailing slash: "/srv/replay/s.jsonl" gives "/srv/replay/", and "s.jsonl"
  // with no slash gives an empty folder, so the fixture is looked for relative to the working
  // directory.
  std::string path(slash == std::string_view::npos ? std::string_view() : scenario_path.substr(0, slash + 1));
  path += scenario.rows ? *scenario.rows : scenario.name;
  path += ".jsonl";
  return path;
}

int64_t replay_run_count() {
  const std::optional<std::string> value = platform::env_lookup("NEVO_REPLAY_RUNS");
  if (!value) return kDefaultRuns;
  // A value that does not parse as a whole falls back to 3; examples are "2x", "" and one too
  // large for int64. Zero and negative values are returned as they are, and a run loop given them
  // runs nothing.
  return platform::parse_int64(base::trim_blanks(*value)).value_or(kDefaultRuns);
}

base::ChatRecords replay_records(const ReplayScenario& scenario, std::string_view bot_name) {
  base::ChatRecords records;
  for (const auto& [speaker, text] : scenario.history)
    records.push_back({speaker + ": " + text, !bot_name.empty() && base::equals_ci(speaker, bot_name)});
  return records;
}

base::ChatRecord replay_reply_context(const ReplayScenario& scenario, std::string_view bot_name) {
  const std::string_view text = scenario.reply_ctx;
  // Unlike the history, this prefix test is case-sensitive and needs ": " right after the name.
  // "Nevo: x" is own; "nevo: x", "Nevo:x" and "ana: Nevo: x" are not. The size check keeps the
  // substr inside the text.
  const bool own = !bot_name.empty() && text.size() >= bot_name.size() + 2 && text.starts_with(bot_name) &&
                   text.substr(bot_name.size(), 2) == ": ";
  return {scenario.reply_ctx, own};
}

}  // namespace selftest
