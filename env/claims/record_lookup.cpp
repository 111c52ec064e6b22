/*
 * Collects, in record order, the trimmed messages of records whose speaker matches a line of the
 * names list, each ended by 0x1E.
 */
#include "env/claims/record_lookup.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/pieces.h"

namespace env {

using base::any_piece;
using base::equals_ci;
using base::kRecordEnd;
using base::trim_blanks;

namespace {

bool is_named(std::string_view names, std::string_view key) {
  // Lines are compared untrimmed and A-Z folded, so "nevo " never matches "Nevo".
  return any_piece(names, '\n', [key](std::string_view line) { return equals_ci(line, key); });
}

}  // namespace

void record_lookup(std::string_view names, const base::ChatRecords& records, std::string& out) {
  for (const base::ChatRecord& record : records) {
    if (record.own) continue;
    const std::string_view text = record.text;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && is_named(names, text.substr(0, colon))) {
      // Each record is checked once, so it is appended once however many lines of names match.
      out.append(trim_blanks(text.substr(colon + 1))).push_back(kRecordEnd);
    }
  }
}

}  // namespace env
