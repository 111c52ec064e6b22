#include "skarvel/data_dir.h"

#include <optional>
#include <utility>

#include "env/base/ascii.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/numbers.h"
#include "skarvel/heartbeat.h"
#include "skarvel/id_lists.h"
#include "skarvel/users_list.h"

namespace skarvel {

namespace {

constexpr double default_heartbeat_s = 60;

// What start-up reads of owner.json at most (an object with an id, made by
// hand); the state files' caps are their writers'. A larger file, or a path
// that is no regular file, counts as missing, with one log line.
constexpr std::size_t owner_file_cap = 64 * 1024;

std::string read_state_file(const std::string& path, std::size_t cap) {
  return std::move(platform::read_file_bounded(path, cap).bytes);
}

bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_ascii_blanks(std::string_view text) {
  while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string data_dir_for(std::string_view home_dir, std::string_view bot_name) {
  return std::string(home_dir) + "/.local/share/" + base::lowered_ascii(bot_name);
}

int64_t parse_owner_id(std::string_view owner_json) {
  const std::optional<platform::JsonValue> document = platform::json_parse(owner_json);
  if (!document) return -1;
  // Only the first "id" counts, and only when that one is an integer.
  const platform::JsonValue* id = platform::json_member(*document, "id");
  if (id == nullptr || id->kind != platform::JsonKind::integer) return -1;
  return id->integer;
}

double parse_heartbeat_s(std::string_view value) {
  const std::optional<int64_t> seconds = platform::parse_int64(trim_ascii_blanks(value));
  if (!seconds || *seconds <= 0) return default_heartbeat_s;
  return static_cast<double>(*seconds);
}

void parse_ids_text(std::string_view text, StateFiles& state) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() < 3) continue;
    // The second byte is not looked at: the writer puts a blank there.
    const std::optional<int64_t> id = platform::parse_int64(line.substr(2));
    if (!id) continue;
    switch (line[0]) {
      case 'a': state.answered_ids.push_back(*id); break;
      case 'x': state.own_ids.push_back(*id); break;
      case 'm': state.own_seen_ids.push_back(*id); break;
      default: break;
    }
  }
}

StateFiles open_data_dir(AgentSettings& settings) {
  settings.data_dir = data_dir_for(settings.home_dir, settings.bot_name);

  settings.owner_id = -1;
  const platform::BoundedFile owner =
      platform::read_file_bounded(settings.data_dir + "/owner.json", owner_file_cap, platform::FileLinks::follow);
  if (owner.status == platform::FileRead::ok) settings.owner_id = parse_owner_id(owner.bytes);

  std::string interval;
  settings.heartbeat_s = config_value(settings.env_file_text, "NEVO_HEARTBEAT_S", interval)
                             ? parse_heartbeat_s(interval)
                             : default_heartbeat_s;

  StateFiles state;
  settings.heartbeat_path = settings.data_dir + "/heartbeat";
  settings.seen_path = settings.data_dir + "/heartbeat.seen";
  state.seen_text = read_state_file(settings.seen_path, kSeenFileCap);

  // This is what creates the data directory itself on a first start; private,
  // since the chat logs and state files of every channel live below it.
  platform::make_dirs(settings.data_dir + "/env", 0700);

  settings.users_path = settings.data_dir + "/env/users";
  state.users_text = read_state_file(settings.users_path, kUsersFileCap);

  settings.ids_path = settings.data_dir + "/ids";
  parse_ids_text(read_state_file(settings.ids_path, kIdsFileCap), state);
  return state;
}

}  // namespace skarvel
