#pragma once
// The people file: a table the deployment keeps of chat names and how the
// prompts refer to each person (their pronouns). One row per LF-ended line,
// fields split by TAB: field 1 the chat name, field 2 what the prompts show;
// rows with fewer than two fields are skipped, further fields are ignored.
// There is no header or comment syntax. The system never writes it. Its rows
// are kept between lookups only while the file stays the same version (its
// identity, platform/bounded_file.h), so that an edited file counts from the
// next lookup.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace model {

// NEVO_PEOPLE from the process environment (never the environment file) when
// set and not empty; else the AI root + "/vesk/serve/raror_people.tsv".
std::string people_file_path();

// One row of the people file, both fields trimmed.
struct PersonRow {
  std::string name;
  std::string shown;
};

// One version of the people file: its rows in file order, a TAB, CR or LF
// inside a shown text as a blank, and the first row of each name with A-Z
// folded onto a-z (the first matching row wins).
struct PeopleTable {
  std::vector<PersonRow> rows;
  std::unordered_map<std::string, std::size_t> first_row;
};

// The people file as it is now; nullptr when it is missing, cannot be read, is
// no regular file or is over 1 MiB (one log line for the last two). Valid
// until the next call of a function here.
const PeopleTable* people_table();

// Appends field 2 (trimmed) of the first row whose trimmed field 1 equals the
// trimmed name under ASCII case folding; true when `out` is non-empty then.
// An empty name, a missing or unreadable file, or no such row give false.
bool person_lookup(std::string_view name, std::string& out);

}  // namespace model
