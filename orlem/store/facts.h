#pragma once
// The fact table of a store, <dir>/facts.tsv: one fact per LF-ended line of seven
// TAB-separated fields (id, taken_at, then key, source, trust, status and value
// written through tsv_escape), in intake order. Every operation reads the whole
// file and every change rewrites it whole through an atomic write.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlem {

struct Fact {
  int64_t id = 0;        // the first fact is 1; a new one is the last row's id + 1
  int64_t taken_at = 0;  // wall-clock seconds since the Unix epoch
  std::string key;
  std::string source;  // "user:", "game:", "web:", "tool:" or "self:" + a name
  std::string trust;   // the source's trust at intake, or "verified:" + the prover
  std::string status;  // "live" or "quarantine" at intake; later passes write others
  std::string value;
};

// The table has no row limit; past this it is refused as corrupt (with one log
// line) rather than read into every turn: some hundred thousand facts.
inline constexpr std::size_t kMaxFactsFileBytes = std::size_t{64} << 20;

// The rows in file order; lines with another field count than seven are skipped.
// The two numbers are read leniently (blanks trimmed; anything unreadable is 0).
// Empty when the file is missing or unreadable, and when it is refused (not a
// regular file, or over 64 MiB: one log line).
std::vector<Fact> facts_load(const std::string& dir);

// The same rows appended to `facts`; false when the file is there but refused,
// so that the caller saves nothing over it.
bool facts_read(const std::string& dir, std::vector<Fact>& facts);

// The rows of a facts.tsv text appended to `facts`, as facts_load reads them.
void facts_parse(std::string_view text, std::vector<Fact>& facts);

// Writes the list as facts.tsv (an empty list writes an empty file); true when
// the atomic write succeeded.
bool facts_save(const std::string& dir, const std::vector<Fact>& facts);

// Appends a new fact from the source, "live" when its trust is "trusted" or
// "observed" and "quarantine" otherwise, and returns it as stored. Its id is
// the last row's + 1 (the smallest positive id not in use when the last row's
// is the largest int64). Nothing when it was not stored: the save failed (its
// own log line) or the file is there but refused, and is not saved over.
std::optional<Fact> intake_fact(const std::string& dir, std::string_view key, std::string_view value,
                                std::string_view source);

// Sets the status of every fact with that id and, with a verifier, its trust to
// "verified:" + verifier. False, with nothing written, when no fact has the id
// or when a verifier is given whose trust is not "trusted"; else the save result.
bool verify_fact(const std::string& dir, int64_t id, std::string_view status, std::string_view verifier);

// One line "key: value" LF for the newest live fact of each key that starts
// with the prefix (empty: every key), newest first, with TAB, CR and LF of the
// key and the value as blanks. No length cap; a caller that keeps only the
// head gives `enough`, and the walk stops once the text is longer than that:
// what it gives then is the head of the whole text, at least enough + 1 bytes.
std::string render_live_facts(const std::string& dir, std::string_view key_prefix,
                              std::size_t enough = std::string::npos);

}  // namespace orlem
