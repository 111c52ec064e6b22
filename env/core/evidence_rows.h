#pragma once
// The rows of lessons.tsv and rules.tsv and the evidence they carry. A row's
// first W fields are its key (W = 3 for lessons: situation, move, outcome;
// W = 1 for rules: the head); then come its text, confirmations,
// contradictions, last time and made time (fields W to W+4, times in unix
// seconds). A row matches a key when its bytes begin with the key's exact bytes
// followed by a TAB; only the first matching row is ever read or changed. Every
// operation builds a whole new table, leaving empty lines out, and hands each
// row that leaves a table to archive_rows with its reason.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

inline constexpr std::size_t kLessonKeyWidth = 3;
inline constexpr std::size_t kRuleKeyWidth = 1;
inline constexpr std::size_t kLessonsCap = 377;
inline constexpr std::size_t kRulesCap = 77;

// One observation of the row with the key: a confirmation (confirm set) adds 1
// to its confirmations and, when new_text is not empty, replaces its text; a
// contradiction adds 1 to its contradictions. Its last time becomes now and
// fields after the made time are dropped. A row with more contradictions than
// confirmations afterwards is archived ("demoted: new evidence contradicts
// it") instead. found is set when a row with the key exists, a demoted one
// included. out is replaced by the new table (table may be a view into it).
void demote_contradicted(std::string_view table, bool& found, std::string_view key, std::size_t key_width,
                         bool confirm, std::string& out, std::string_view new_text, int64_t now);

// (confirmations + 1) / (confirmations + contradictions + 2).
double rule_row_score(std::string_view row, std::size_t key_width);

// Merges evidence into the first row with the key: its text becomes new_text,
// the counts are added, the last and made times become the later of the two.
// found is set when the row exists; out is replaced by the new table.
void env_record_add(std::string_view table, bool& found, std::string_view key, std::string& out,
                    std::string_view new_text, int64_t confirmations, std::size_t key_width,
                    int64_t contradictions, int64_t last, int64_t made);

// Folds every row into one any-situation row per distinct rest of its key
// ("any" in place of field 0), in order of first appearance; rows whose
// situation is not exactly "any" are archived ("consolidated into an
// any-situation record"). out is replaced by the new table.
void consolidate_any(std::string_view table, std::size_t key_width, std::string& out);

// The rows of `newer` folded into the rows of `older` as consolidate_any
// folds the rows of one key, without archiving any: a row whose key older
// holds adds its counts to that row and gives it its text and the later
// times; any other follows, in order. For a table read again after its load
// could not read it: the game's rows and the ones learned since both stay.
void evidence_rows_merge(std::string_view older, std::string_view newer, std::size_t key_width, std::string& out);

// The same, where `base` is the version of the table that the one holding
// `newer` wrote last: a row of older's that grew from its row in base (the
// same bytes, or a later last time with no fewer counts) takes in only what
// newer learned since base, and keeps its own text when newer's row is
// unchanged, so that newer's evidence already in older is never counted
// again. Any other row merges as above.
void evidence_rows_merge(std::string_view older, std::string_view newer, std::string_view base,
                         std::size_t key_width, std::string& out);

// Holds the table to cap non-empty rows: past the cap, a lessons table (key
// width above 1) is folded first, then as many rows as the cap needs are
// archived ("demoted: memory full and it had the least evidence"): the least
// evidence (confirmations minus contradictions) first, of equal evidence the
// oldest last time, then the earliest in the table.
void cap_by_evidence(std::string& table, std::size_t key_width, std::size_t cap);

}  // namespace env
