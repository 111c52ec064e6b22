#include "model/people_file.h"

#include <optional>

#include "env/base/ascii.h"
#include "env/base/text_reading.h"
#include "env/base/log_text.h"
#include "platform/bounded_file.h"
#include "platform/file_roots.h"
#include "tavrel_gf17/ai_root.h"

namespace model {

namespace {

constexpr std::string_view kPeopleFileUnderRoot = "/vesk/serve/raror_people.tsv";
// A roster of chat names with a line about each; a larger file is refused.
constexpr std::size_t kMaxPeopleFileBytes = std::size_t{1} << 20;

// The next TAB-separated field of a line; `rest` moves past it.
std::string_view next_field(std::string_view& rest) {
  const std::size_t tab = rest.find('\t');
  const std::string_view field = rest.substr(0, tab);
  rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  return field;
}

void parse_rows(std::string_view lines, PeopleTable& people) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);

    // A line without a TAB has one field only: no row.
    if (line.find('\t') == std::string_view::npos) continue;
    const std::string_view name = base::trim_blanks(next_field(line));
    // The shown text goes into a prompt line: no line breaks or TABs of its own.
    std::string shown;
    base::append_one_line(base::trim_blanks(next_field(line)), shown);
    people.first_row.try_emplace(base::case_folded(name), people.rows.size());
    people.rows.push_back({std::string(name), std::move(shown)});
  }
}

}  // namespace

std::string people_file_path() {
  if (std::optional<std::string> chosen = platform::file_setting("NEVO_PEOPLE")) return *chosen;
  return tavrel::find_ai_root() + std::string(kPeopleFileUnderRoot);
}

// The kept copy while the file is still the version it was made from, else
// read afresh; a failed read keeps nothing.
const PeopleTable* people_table() {
  static platform::KeptFile<PeopleTable> kept;
  const bool read = kept.refresh(people_file_path(), kMaxPeopleFileBytes, platform::FileLinks::follow,
                                 [](const platform::BoundedFile& file, PeopleTable& table) {
                                   table = PeopleTable{};
                                   if (file.status != platform::FileRead::ok) return false;
                                   parse_rows(file.bytes, table);
                                   return true;
                                 });
  return read ? &kept.copy : nullptr;
}

bool person_lookup(std::string_view name, std::string& out) {
  const std::string_view wanted = base::trim_blanks(name);
  if (wanted.empty()) return false;
  const PeopleTable* people = people_table();
  if (people == nullptr) return false;
  const auto row = people->first_row.find(base::case_folded(wanted));
  if (row == people->first_row.end()) return false;
  out += people->rows[row->second].shown;
  return !out.empty();
}

}  // namespace model
