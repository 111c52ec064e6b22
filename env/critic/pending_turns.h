#pragma once
// The pending-turn queue, pending.tsv in the persona's memory store: for each
// person just answered, what they asked and what the agent replied, so that
// the person's next message can show whether the reply worked. One row a key:
// key, ts (Unix seconds), kind, question, reply and note, separated by TABs,
// every field but ts escaped with orlem::tsv_escape. Keys compare with A-Z
// folded. Every call reads the whole file and writes it back whole, through a
// temporary file and a rename; nothing is kept in memory but the rows written
// while the file could not be read (see critic_pending_write).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace env {

inline constexpr std::string_view kPendingFileName = "pending.tsv";
inline constexpr std::size_t kPendingMaxRows = 77;
inline constexpr std::size_t kPendingQuestionBytes = 400;
inline constexpr std::size_t kPendingReplyBytes = 600;
// 77 rows of 400 and 600 bytes, escaped, with their keys, kinds and notes stay
// far below; a larger file, or one that is no regular file, is corrupt.
inline constexpr std::size_t kPendingMaxFileBytes = std::size_t{1} << 20;
// How old a row the reply turn still judges.
inline constexpr int64_t kPendingMaxAgeSeconds = 1777;

// Writes the key's row at the end of dir/pending.tsv, stamped with the wall
// clock, replacing any row of the same key and dropping the oldest rows past
// 77. The question and reply keep their first 400 and 600 bytes (plain byte
// counts). A failed write leaves the old file as it was, and a file that is
// there but refused (see kPendingMaxFileBytes: one log line) is not written:
// the row is held in memory instead (platform/held_writes), where
// critic_pending_take finds it, and goes into the file, merged by key, as soon
// as the file reads cleanly or is gone: at the next write or take, or the next
// beat or the stop. The rows written after it join it, until a version of the
// file is found to hold every one of them (the row itself, or a newer row of
// its key), which lets them go: a mend that removes the file and writes it
// again around one of the run's writes still gets them.
void critic_pending_write(std::string_view dir, std::string_view key, std::string_view kind,
                          std::string_view question, std::string_view reply, std::string_view note);

// Where a replay keeps the queue it found while its runs use the live file.
inline constexpr std::string_view kPendingAsideSuffix = ".before-replay";
// The replay's hold on the queue: a file that a running replay keeps locked
// (the lock goes with the process, however it ends) and that holds the row the
// replay last wrote into the live queue, so that no row of the replay's is
// ever taken for one written since.
inline constexpr std::string_view kPendingHoldSuffix = ".replay";

// Puts back a queue left at dir/pending.tsv.before-replay by a replay that
// never finished, once that replay is gone: while a replay holds the queue,
// nothing is done. The rows that replay wrote are dropped; rows written to
// pending.tsv since stay and win over a set-aside row of the same key; the
// set-aside rows go first, as the older ones, and the oldest rows past 77 are
// dropped. With no rows written since, the set-aside file is renamed back as
// it is, and a live queue that held only the replay's rows is removed when
// nothing was set aside. A refused file on either side leaves both as they
// are; the set-aside file goes only once its rows are back.
void critic_pending_restore_aside(std::string_view dir);

// A replay's hold on a persona's queue, from critic_pending_hold to
// critic_pending_release. Not held (lock_fd < 0), the replay leaves the
// queue alone.
struct PendingHold {
  std::string path;       // dir/pending.tsv
  std::string aside;      // the queue set aside
  std::string lock_path;  // the hold's file
  int lock_fd = -1;
  std::string own_row;    // the row the replay last wrote to the live queue, with its line feed
  std::string scratch;    // room to read the live queue from a signal handler
  // What could not be held and why, for the replay's one log line.
  std::string refused_path;
  std::string refused;
};

// Takes the queue at dir for a replay: makes the folder when it is not there
// yet, waits while another replay holds it (saying so in one log line), puts
// back what a replay that is gone left aside, and sets the live queue aside.
// False, with `refused_path` and `refused` saying what and why, nothing else
// logged and the queue files as they were, when the folder is refused or
// cannot be made, the hold's file is refused or cannot be locked, the live
// queue is refused (no regular file, unreadable, past the cap), the set-aside
// name is taken (by a queue that could not be put back, or anything else), or
// the live queue cannot be moved there.
bool critic_pending_hold(std::string_view dir, PendingHold& hold);

// Empties the live queue for the next run. Rows that others wrote there since
// (not the replay's own) are first added to the queue set aside, newer over
// older of one key, and the live queue is left as it is when that fails, so a
// queue the replay did not set aside is never emptied. Gives whether the live
// queue is empty now; when not, `refused_path` and `refused` say why, and the
// run must not go on over the live queue.
bool critic_pending_replay_empty(PendingHold& hold);

// critic_pending_write of the key's "chat" row with the question and reply,
// as the replay's own: kept in the hold's file before it goes live.
void critic_pending_replay_row(PendingHold& hold, std::string_view key, std::string_view question,
                               std::string_view reply);

// Puts the queue back as critic_pending_restore_aside does and gives the hold
// up. False when a queue set aside is still there, not put back.
bool critic_pending_release(PendingHold& hold);

// The put-back for a signal handler, by async-signal-safe calls only: when
// the live queue holds nothing but the replay's own row, the set-aside queue is
// renamed back (or the live queue removed when nothing was set aside).
// Otherwise both stay for the next start, which merges them once the process
// and its lock are gone.
void critic_pending_put_back_now(PendingHold& hold);

// Removes the key's first row from the file and, when it has its six fields, a
// readable ts and is at most max_age_seconds old (a ts in the future passes),
// appends its decoded kind, question, reply and note to the outputs and gives
// true. A row that fails those tests is still removed. Rows held while the
// file was refused count as the file's (critic_pending_write). No row for the
// key: false, and the file is not touched; a refused file is never touched.
bool critic_pending_take(std::string_view dir, std::string_view key, int64_t max_age_seconds,
                         std::string& kind_out, std::string& question_out, std::string& reply_out,
                         std::string& note_out);

}  // namespace env
