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
  return any_piece(names, '\n', [key](std::string_view line) { return equals_ci(line, key); });
}

}  // namespace

void record_lookup(std::string_view names, std::string_view records, std::string& out) {
  any_piece(records, kRecordEnd, [&](std::string_view record) {
    const std::size_t colon = record.find(':');
    if (colon != std::string_view::npos && is_named(names, record.substr(0, colon))) {
      out.append(trim_blanks(record.substr(colon + 1))).push_back(kRecordEnd);
    }
    return false;
  });
}

}  // namespace env
