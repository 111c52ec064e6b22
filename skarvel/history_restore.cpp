#include "skarvel/history_restore.h"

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

}  // namespace

std::optional<int64_t> restore_record(std::string_view line, ChatHistory& history, std::vector<int64_t>& logged_ids) {
  if (line.empty()) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(line);
  if (!root) return std::nullopt;
  std::optional<std::string> code = platform::json_string_member(*root, "c");
  std::optional<std::string> record = platform::json_string_member(*root, "l");
  if (!code || !record) return std::nullopt;
  history_add(history, std::move(*code), std::move(*record));
  const std::optional<int64_t> id = platform::json_int_member(*root, "i");
  if (id) platform::bounded_add(logged_ids, *id, logged_ids_cap);
  return id;
}

void restore_chan_hist(const std::string& path, RarorSession& session) {
  // Each channel's seen id, looked up once.
  std::map<std::string, int64_t, std::less<>> seen_ids;
  platform::read_lines_bounded(path, record_line_cap, [&](std::string_view line) {
    const std::optional<int64_t> id = restore_record(line, session.history, session.logged_ids);
    if (!id) return;
    const std::string& code = session.history.codes.back();
    auto seen = seen_ids.find(code);
    if (seen == seen_ids.end()) seen = seen_ids.emplace(code, last_seen_id_in(session.seen_text, code)).first;
    if (*id > seen->second) keep_id(session.ids_above_seen, code, *id, false);
  });
}

}  // namespace skarvel
