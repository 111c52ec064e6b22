#pragma once
// The thought map: a learned table of situations (causes), what was done in
// them (paths) and how often that worked, one table per directory in
// <dir>/tmap.tsv. The chat table is shared by the agent and the web chat
// server, so every save replaces the whole file through a temporary file unique
// to the writer and a rename: a reader sees the old or the new file, never a mix,
// and of two updates made from the same old file the later one wins.
//
// File format: one row per LF-ended line, eight TAB-separated columns: kind,
// cause, path (both through tsv_escape), worked, missed, last_seen, category,
// score. Older 6-column rows load with category "0.misc" and score 0. No header.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace env {

inline constexpr std::size_t kTmapMaxRows = 1777;
inline constexpr std::size_t kTmapMaxFieldBytes = 277;  // cause and path of a record
inline constexpr std::string_view kTmapDefaultCategory = "0.misc";
// The most tmap.tsv may hold: 1777 rows of escaped fields come to a few MB at
// most. A larger file, or one that is no regular file, is refused as corrupt.
inline constexpr std::size_t kTmapMaxFileBytes = std::size_t{8} << 20;

// Bytes [start, end) of a table's text pool.
struct TmapSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct TmapRow {
  TmapSpan kind;
  TmapSpan cause;
  TmapSpan path;
  int64_t worked = 0;
  int64_t missed = 0;
  int64_t last_seen = 0;  // wall-clock Unix seconds of the last record
  TmapSpan category;      // topic of the cause, "0.misc" by default
  int64_t score = 0;      // running reward average
};

// A loaded table: one pool holding every text and the rows in file order.
struct TmapTable {
  std::string pool;
  std::vector<TmapRow> rows;

  std::string_view text(TmapSpan span) const {
    return std::string_view(pool).substr(span.start, span.end - span.start);
  }
  // Appends the text to the pool and gives its span.
  TmapSpan add_text(std::string_view text);
};

// worked - missed, saturated at the ends of int64 (counts come from a file).
int64_t tmap_margin(const TmapRow& row);

// Appends the rows of <dir>/tmap.tsv to the table. A missing or unreadable file
// adds nothing; lines without exactly 6 or 8 fields are skipped; numbers that
// are not strict decimals within int64 read as 0. False, adding nothing, when
// the file was refused (not a regular file, or over kTmapMaxFileBytes, with one
// log line): then the table must not be saved over it. Outcomes held for the
// file (tmap_record_all) go into it first, once it reads cleanly.
bool tmap_load(std::string_view dir, TmapTable& table);

// Rewrites <dir>/tmap.tsv (mode 0644; dir created one level deep when missing)
// with at most 1777 rows: beyond that the earliest weak rows (margin below 1)
// are left out first, then the earliest strong ones. Failures are not
// reported; the old file then stays whole.
void tmap_save(std::string_view dir, const TmapTable& table);

// Records one outcome: the first row with this kind, cause and path counts one
// more worked (ok) or missed, takes the time as last_seen and folds a non-zero
// reward into its score ((3 x old + reward) / 4, or the reward over a score of
// 0); without such a row a new one is appended with the reward as its score and
// the sphere topic of the cause as its category. Does nothing when dir, kind,
// cause or path is empty, cause or path is over 277 bytes, or kind holds a
// TAB or LF. While the table's file is refused the outcome is held in memory
// instead (see tmap_record_all).
void tmap_record(std::string_view dir, std::string_view kind, std::string_view cause, std::string_view path,
                 bool ok, int64_t reward);

// One outcome, with the arguments of tmap_record.
struct TmapOutcome {
  std::string_view kind;
  std::string_view cause;
  std::string_view path;
  bool ok = true;
  int64_t reward = 0;
};

// Records one outcome in a loaded table as tmap_record does in the file, the
// row cap of a save included, so that the table stays what loading the saved
// file would give. False, changing nothing, for an outcome tmap_record refuses.
bool tmap_record_in(TmapTable& table, const TmapOutcome& outcome);

// Records the outcomes in order with one load and one save: the file ends as
// tmap_record of each, one after the other, would leave it. Nothing is
// recorded when dir is empty or no outcome is valid. While the table's file
// is refused, each outcome is held in memory with its time (at most 1777, the
// oldest let go first; the next ones are held all the same) and nothing is
// written (platform/held_writes). As soon as the file reads cleanly or is
// gone (at the next record or load, the next beat, the stop), the held
// outcomes that its version lacks are recorded into it at their own times and
// it is saved; the outcomes recorded after them are held too, until a version
// is found that holds every one, which lets them go: the version the run
// wrote last holds the ones it was written with (so one that comes back, with
// a disk that went away, takes in only the ones held since), any other one
// each outcome of a version the run wrote whose row was last seen at its time
// or later (an outcome the run never wrote is in no other writer's version,
// however late that writer saw the row). An outcome that a version holds, the
// run's own or one another writer made from it, is never counted again.
// `look`, when given, sees the table after the load (held outcomes included
// once the file reads), before this call's outcomes: one load serves a caller
// that reads the table before it records.
void tmap_record_all(std::string_view dir, std::span<const TmapOutcome> outcomes,
                     const std::function<void(const TmapTable&)>& look = {});

}  // namespace env
