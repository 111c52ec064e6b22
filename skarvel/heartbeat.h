#pragma once
// The heartbeat: the catch-up poll for messages the live link did not deliver
// (skarvel/history_poll.h), and after each poll the agent's periodic
// bookkeeping: the daily dream, heartbeat.seen (the last seen id of every
// channel, read back at the next start), the ids file and the heartbeat
// status line. The first beat of the process prints one line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skarvel/session/module_globals.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

// One short line per channel stays far below; a larger file is refused as
// the user's, never read.
inline constexpr std::size_t kSeenFileCap = std::size_t{1} << 20;

// One "<code> <id>" line, ended by LF, per channel in list order whose last
// seen id is 0 or more. A code holding a blank or a byte below 0x20 gets no
// line: it could forge another channel's line, and such a channel merely
// primes itself again after a restart.
std::string heartbeat_seen_text(const std::vector<SessionChannel>& channel_list);

// "beats=<b> channels=<n> answered=<a> every_s=<interval>" and LF, the
// interval in the shortest form with a digit after the point (60 -> 60.0).
std::string heartbeat_status_line(int64_t beats_seen, std::size_t channel_count, int64_t answered_count,
                                  double interval_s);

// Writes heartbeat.seen from the channels (atomic, 0644) and takes the text
// as seen_text. While the file is kept away (its read refused, for whatever
// cause) it is not written; once it reads cleanly again (the disk came, the
// user mended it), it is taken in first: each channel keeps the later of its
// own last seen id and the one the file holds for it; a data folder that came
// without it is made first. A write that did not land is held
// (platform/held_writes) and tried again at each beat and at the stop.
void heartbeat_save_seen(RarorSession& session, const AgentSettings& settings);

// The bookkeeping after a poll, for the session's beats_seen: dream, save
// heartbeat.seen (heartbeat_save_seen), save the id lists, write the status
// file, and on the first beat print
// bot_name + " heartbeat: first beat over <n> channels". Files go through the
// atomic write; one that cannot be written is skipped without a message. A
// state file whose read was refused is written over by none of this until it
// reads cleanly again; then the beat takes it in first: the id lists take the
// ids file's in (merge_and_save_id_lists) and the users list the names of
// env/users (users_list_take_mended). Every file that a writer holds rows
// for is tried too (platform/held_writes).
void heartbeat_work(RarorSession& session, const AgentSettings& settings);

// At the stop: what the run holds for a file that was refused in the run goes
// in once more, as at a beat: heartbeat.seen and the id lists when their
// reads were refused (so a mend that came after the last beat keeps the
// run's seen and answered ids), the users list when its last save did not
// land, and every file a writer holds rows for; each file whose held rows
// still could not be written is told once (platform::write_all_held_at_stop).
// Nothing for a run that met no refusal.
void heartbeat_stop(RarorSession& session, const AgentSettings& settings);

// The event loop's heartbeat step: a look at the store's upkeep, which runs
// beside the loop, the poll, then the bookkeeping once when beat_counter
// moved since it last ran (several polls made during a long reply turn give
// one run).
void heartbeat_tick(RarorSession& session, const AgentSettings& settings);

}  // namespace skarvel
