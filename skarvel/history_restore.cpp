#include "skarvel/history_restore.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>

#include "platform/bounded.h"
#include "platform/bounded_file.h"
#include "platform/json.h"
#include "skarvel/session_events.h"

namespace skarvel {
namespace {

// One record is one chat message with its speaker; a longer line is skipped
// (the skipped lines are counted in one log line) and the restore goes on.
constexpr std::size_t record_line_cap = std::size_t{1} << 20;

struct RestoredRecord {
  std::string code;
  std::string record;
  std::optional<int64_t> id;
};

std::optional<RestoredRecord> read_record(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(line);
  if (!root) return std::nullopt;
  std::optional<std::string> code = platform::json_string_member(*root, "c");
  std::optional<std::string> record = platform::json_string_member(*root, "l");
  if (!code || !record) return std::nullopt;
  return RestoredRecord{std::move(*code), std::move(*record), platform::json_int_member(*root, "i")};
}

// The last `cap` values of a long run, in a ring: an add past the cap takes
// the oldest one's place instead of moving every other one down.
template <class T>
struct LastOf {
  explicit LastOf(std::size_t cap) : cap(cap) {}

  void add(T value) {
    if (items.size() < cap) {
      items.push_back(std::move(value));
    } else {
      items[next] = std::move(value);
    }
    next = (next + 1) % cap;
  }

  // Oldest first.
  std::vector<T> take() {
    if (items.size() == cap) std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(next), items.end());
    next = 0;
    return std::move(items);
  }

  std::size_t cap;
  std::size_t next = 0;  // where the next add goes once the ring is full: its oldest value
  std::vector<T> items;
};

}  // namespace

std::optional<int64_t> restore_record(std::string_view line, ChatHistory& history, std::vector<int64_t>& logged_ids) {
  std::optional<RestoredRecord> restored = read_record(line);
  if (!restored) return std::nullopt;
  history_add(history, std::move(restored->code), std::move(restored->record));
  if (restored->id) platform::bounded_add(logged_ids, *restored->id, logged_ids_cap);
  return restored->id;
}

void restore_chan_hist(const std::string& path, RarorSession& session) {
  // The file may hold millions of records, of which the session keeps the
  // last 64 and the ids of the last 400: both are gathered in rings and
  // handed over in file order at the end, through the bounded adds.
  LastOf<RestoredRecord> records(history_cap);
  LastOf<int64_t> ids(logged_ids_cap);
  // Each channel's seen id, looked up once.
  std::map<std::string, int64_t, std::less<>> seen_ids;
  platform::read_lines_bounded(path, record_line_cap, [&](std::string_view line) {
    std::optional<RestoredRecord> restored = read_record(line);
    if (!restored) return;
    if (const std::optional<int64_t> id = restored->id) {
      ids.add(*id);
      auto seen = seen_ids.find(restored->code);
      if (seen == seen_ids.end())
        seen = seen_ids.emplace(restored->code, last_seen_id_in(session.seen_text, restored->code)).first;
      if (seen->second >= 0 && *id > seen->second) keep_id(session.ids_above_seen, restored->code, *id, false);
    }
    records.add(std::move(*restored));
  });
  for (RestoredRecord& restored : records.take())
    history_add(session.history, std::move(restored.code), std::move(restored.record));
  for (const int64_t id : ids.take()) platform::bounded_add(session.logged_ids, id, logged_ids_cap);
}

}  // namespace skarvel
