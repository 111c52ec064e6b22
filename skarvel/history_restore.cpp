#include "skarvel/history_restore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/bounded.h"
#include "platform/file_tail.h"
#include "platform/json.h"
#include "skarvel/chat_message.h"
#include "skarvel/name_list.h"
#include "skarvel/session/speaker_name.h"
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

bool holds(const std::vector<int64_t>& ids, std::optional<int64_t> id) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

// Whose message it was is kept beside the record, and that flag always
// holds. A line written before the flag was kept names no author: it is the
// agent's own when its id is one the agent sent or saw come back as its own
// (the ids file is read before the history), and never by what it says.
bool own_record(const platform::JsonValue& root, std::optional<int64_t> id, const RarorSession& session) {
  if (platform::json_member(root, "o") != nullptr) return platform::json_int_member(root, "o") == 1;
  return holds(session.own_ids, id) || holds(session.own_seen_ids, id);
}

// The agent's own record under the persona's name, whatever the account was
// called when it was written; a record without a speaker stays as it is.
std::string under_persona(std::string record, std::string_view bot_name) {
  const std::size_t colon = record.find(':');
  if (bot_name.empty() || colon == std::string::npos || record.compare(colon, 2, ": ") != 0) return record;
  return history_record(bot_name, std::string_view(record).substr(colon + 2));
}

std::optional<RestoredRecord> read_record(std::string_view line, const RarorSession& session,
                                          std::string_view bot_name) {
  if (line.empty()) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(line);
  if (!root) return std::nullopt;
  std::optional<std::string> code = platform::json_string_member(*root, "c");
  std::optional<std::string> record = platform::json_string_member(*root, "l");
  if (!code || !record) return std::nullopt;
  const std::optional<int64_t> id = platform::json_int_member(*root, "i");
  const bool own = own_record(*root, id, session);
  std::string text = own ? under_persona(std::move(*record), bot_name) : std::move(*record);
  return RestoredRecord{std::move(*code), {std::move(text), own}, id};
}

// Ends with " (user <digits>)" or " (user unknown)": told apart already.
bool told_apart(std::string_view speaker) {
  if (!speaker.ends_with(')')) return false;
  const std::size_t open = speaker.rfind(" (user ");
  if (open == std::string_view::npos) return false;
  const std::string_view id = speaker.substr(open + 7, speaker.size() - open - 8);
  return id == "unknown" ||
         (!id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Someone else's record as the intake shows it now.
void show_as_now(std::string& record, const env::AgentNames& agent, std::string_view peers_list) {
  const std::size_t colon = record.find(':');
  if (colon == std::string::npos) return;
  const std::string_view speaker = std::string_view(record).substr(0, colon);
  if (told_apart(speaker)) return;
  std::string shown = speaker_name(speaker, std::nullopt, -1, agent, name_listed(peers_list, speaker));
  if (shown == speaker) return;
  shown.append(record, colon);
  record = std::move(shown);
}

// Keeps the last `cap` values of a long run, oldest first.
template <class T>
void add_last(std::deque<T>& last, T value, std::size_t cap) {
  last.push_back(std::move(value));
  if (last.size() > cap) last.pop_front();
}

}  // namespace

void restore_chan_hist(const std::string& path, RarorSession& session, std::string_view bot_name,
                       std::string_view peers_list) {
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
        std::optional<RestoredRecord> restored = read_record(line, session, bot_name);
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
  const env::AgentNames agent{.persona = bot_name, .account = session.self_username};
  for (RestoredRecord& restored : records) {
    if (!restored.record.own) show_as_now(restored.record.text, agent, peers_list);
    history_add(session.history, std::move(restored.code), std::move(restored.record));
  }
  for (const int64_t id : ids) platform::bounded_add(session.logged_ids, id, logged_ids_cap);
}

void show_speakers_as_now(ChatHistory& history, const env::AgentNames& agent, std::string_view peers_list) {
  for (base::ChatRecord& record : history.records)
    if (!record.own) show_as_now(record.text, agent, peers_list);
}

}  // namespace skarvel
