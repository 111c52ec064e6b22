#include "skarvel/history_restore.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/bounded.h"
#include "platform/file_tail.h"
#include "platform/json.h"
#include "skarvel/session_events.h"

namespace skarvel {
namespace {

// One record is one chat message with its speaker; a longer line is skipped
// (the skipped lines are counted in one log line) and the restore goes on.
constexpr std::size_t record_line_cap = std::size_t{1} << 20;

struct RestoredRecord {
  std::string code;
  base::ChatRecord record;
  std::optional<int64_t> id;
};

std::optional<RestoredRecord> read_record(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(line);
  if (!root) return std::nullopt;
  std::optional<std::string> code = platform::json_string_member(*root, "c");
  std::optional<std::string> record = platform::json_string_member(*root, "l");
  if (!code || !record) return std::nullopt;
  // Whose message it was is kept beside the record; a line written before
  // that was kept names no author, and is never taken for the agent's own.
  const bool own = platform::json_int_member(*root, "o").value_or(0) == 1;
  return RestoredRecord{std::move(*code), {std::move(*record), own}, platform::json_int_member(*root, "i")};
}

// Keeps the last `cap` values of a long run, oldest first.
template <class T>
void add_last(std::deque<T>& last, T value, std::size_t cap) {
  last.push_back(std::move(value));
  if (last.size() > cap) last.pop_front();
}

}  // namespace

void restore_chan_hist(const std::string& path, RarorSession& session) {
  // The tail may hold many thousands of records, of which the session keeps
  // the last 64 and the ids of the last 400: both are gathered up to their
  // caps and handed over in file order at the end, through the bounded adds.
  // Nothing is taken until the read is known to have reached the file's end:
  // of a read that failed part-way, nothing is restored.
  std::deque<RestoredRecord> records;
  std::deque<int64_t> ids;
  IdsAboveSeen above_seen = session.ids_above_seen;
  const SeenIds seen_ids = seen_ids_in(session.seen_text);
  const platform::FileRead read =
      platform::read_tail_lines(path, chan_hist_tail_cap, record_line_cap, [&](std::string_view line) {
        std::optional<RestoredRecord> restored = read_record(line);
        if (!restored) return;
        if (const std::optional<int64_t> id = restored->id) {
          add_last(ids, *id, logged_ids_cap);
          const int64_t seen = last_seen_id(seen_ids, restored->code);
          if (seen >= 0 && *id > seen) keep_id(above_seen, restored->code, *id, false);
        }
        add_last(records, std::move(*restored), history_cap);
      });
  if (read != platform::FileRead::ok) return;
  session.ids_above_seen = std::move(above_seen);
  for (RestoredRecord& restored : records)
    history_add(session.history, std::move(restored.code), std::move(restored.record));
  for (const int64_t id : ids) platform::bounded_add(session.logged_ids, id, logged_ids_cap);
}

}  // namespace skarvel
