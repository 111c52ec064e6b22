#include "skarvel/heartbeat.h"

#include <algorithm>
#include <optional>

#include "orlem/dream/dream_journal.h"
#include "orlem/store/store_upkeep.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "skarvel/session/history_poll.h"
#include "skarvel/id_lists.h"
#include "skarvel/session_events.h"
#include "skarvel/users_list.h"

namespace skarvel {

namespace {

bool fits_one_line(const std::string& code) {
  return std::none_of(code.begin(), code.end(),
                      [](char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::string heartbeat_seen_text(const std::vector<SessionChannel>& channel_list) {
  std::string text;
  for (const SessionChannel& channel : channel_list) {
    if (channel.last_seen_id < 0 || !fits_one_line(channel.code)) continue;
    text += channel.code;
    text += ' ';
    text += std::to_string(channel.last_seen_id);
    text += '\n';
  }
  return text;
}

std::string heartbeat_status_line(int64_t beats_seen, std::size_t channel_count, int64_t answered_count,
                                  double interval_s) {
  return "beats=" + std::to_string(beats_seen) + " channels=" + std::to_string(channel_count) +
         " answered=" + std::to_string(answered_count) + " every_s=" + platform::format_double(interval_s) + "\n";
}

void heartbeat_save_seen(RarorSession& session, const AgentSettings& settings) {
  // A channel the mended file has seen further keeps the file's id: nothing
  // the user's run saw is taken for new after a restart, and nothing this
  // run saw is asked for again.
  if (const std::optional<std::string> mended = platform::read_mended(settings.seen_path, kSeenFileCap)) {
    const SeenIds seen = seen_ids_in(*mended);
    for (SessionChannel& channel : channels) {
      channel.last_seen_id = std::max(channel.last_seen_id, last_seen_id(seen, channel.code));
    }
  }
  session.seen_text = heartbeat_seen_text(channels);
  // A data folder that came without it, after its root was refused, is made.
  if (platform::watched_for_mends(settings.seen_path)) platform::make_folder_of(settings.seen_path);
  static const platform::HeldKind kind = platform::whole_file_kind(kSeenFileCap);
  (void)platform::write_or_hold(settings.seen_path, session.seen_text, kind);
}

void heartbeat_work(RarorSession& session, const AgentSettings& settings) {
  orlem::maybe_dream(settings.bot_name);

  heartbeat_save_seen(session, settings);
  // No poll asks below these seen ids again, not even after a reconnection.
  forget_seen_ids(session.ids_above_seen, channels);
  merge_and_save_id_lists(settings.ids_path, session.answered_ids, session.own_ids, session.own_seen_ids);
  users_list_take_mended(session.users_text, settings.users_path, settings.bot_name);
  platform::write_all_held();  // what the writers hold for refused files, once they read
  (void)platform::write_file_atomic(
      settings.heartbeat_path,
      heartbeat_status_line(session.beats_seen, channels.size(), session.answered_count, heartbeat_s), 0644);
  if (session.beats_seen == 1) {
    platform::log_line(settings.bot_name + " heartbeat: first beat over " + std::to_string(channels.size()) +
                       " channels");
  }
}

void heartbeat_stop(RarorSession& session, const AgentSettings& settings) {
  if (platform::watched_for_mends(settings.seen_path)) heartbeat_save_seen(session, settings);
  if (platform::watched_for_mends(settings.ids_path)) {
    merge_and_save_id_lists(settings.ids_path, session.answered_ids, session.own_ids, session.own_seen_ids);
  }
  users_list_take_mended(session.users_text, settings.users_path, settings.bot_name);
  platform::write_all_held_at_stop();
}

void heartbeat_tick(RarorSession& session, const AgentSettings& settings) {
  orlem::store_upkeep_look();
  (void)get_messages_after(session.link);
  if (beat_counter == session.beats_seen) return;
  session.beats_seen = beat_counter;
  heartbeat_work(session, settings);
}

}  // namespace skarvel
