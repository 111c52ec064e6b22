#include "skarvel/history_restore.h"

#include <optional>

#include "platform/bounded.h"
#include "platform/bounded_file.h"
#include "platform/json.h"

namespace skarvel {
namespace {

// One record is one chat message with its speaker; a longer line is skipped
// (the skipped lines are counted in one log line) and the restore goes on.
constexpr std::size_t record_line_cap = std::size_t{1} << 20;

}  // namespace

void restore_record(std::string_view line, ChatHistory& history, std::vector<int64_t>& logged_ids) {
  if (line.empty()) return;
  const std::optional<platform::JsonValue> root = platform::json_parse(line);
  if (!root) return;
  std::optional<std::string> code = platform::json_string_member(*root, "c");
  std::optional<std::string> record = platform::json_string_member(*root, "l");
  if (!code || !record) return;
  history_add(history, std::move(*code), std::move(*record));
  if (const std::optional<int64_t> id = platform::json_int_member(*root, "i")) {
    platform::bounded_add(logged_ids, *id, logged_ids_cap);
  }
}

void restore_chan_hist(const std::string& path, ChatHistory& history, std::vector<int64_t>& logged_ids) {
  platform::read_lines_bounded(path, record_line_cap,
                               [&](std::string_view line) { restore_record(line, history, logged_ids); });
}

}  // namespace skarvel
