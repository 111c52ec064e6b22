#pragma once
// The people file: a table the deployment keeps of chat names and how the
// prompts refer to each person (their pronouns). One row per LF-ended line,
// fields split by TAB: field 1 the chat name, field 2 what the prompts show;
// rows with fewer than two fields are skipped, further fields are ignored.
// There is no header or comment syntax. The system never writes it. Its rows
// are kept between lookups only while the file stays the same version (its
// identity, platform/bounded_file.h), so that an edited file counts from the
// next lookup.

#include <string>
#include <string_view>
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

// The rows of the people file in file order, a TAB, CR or LF inside a shown
// text as a blank; nullptr when the file is missing, cannot be read, is no
// regular file or is over 1 MiB (one log line for the last two). The rows are
// valid until the next call of a function here.
const std::vector<PersonRow>* people_rows();

// Appends field 2 (trimmed) of the first row whose trimmed field 1 equals the
// trimmed name under ASCII case folding; true when `out` is non-empty then.
// An empty name, a missing or unreadable file, or no such row give false.
bool person_lookup(std::string_view name, std::string& out);

}  // namespace model
