/*
 * Rewrites rule rows, stamping the current time on each row whose key names the command and
 * copying the rest. Empty rows are dropped and every row ends with LF.
 */
#include "env/claims/rule_stamp.h"

#include <cstddef>

#include "env/claims/whole_word.h"

namespace env {

namespace {

constexpr std::size_t kept_fields = 5;

void write_stamped(std::string_view row, std::string& out, int64_t now) {
  std::size_t start = 0;
  for (std::size_t field = 0; field < kept_fields; ++field) {
    // Once start passes the row's end, the remaining fields are written empty. For "mine\t3 s\t1",
    // fields 3 and 4 come out as bare TABs.
    if (start <= row.size()) {
      std::size_t end = row.find('\t', start);
      if (end == std::string_view::npos) end = row.size();
      out.append(row.substr(start, end - start));
      start = end + 1;
    }
    out.push_back('\t');
  }
  out.append(std::to_string(now)).push_back('\n');
}

}  // namespace

void stamp_rule_rows(std::string_view rules, std::string_view command, std::string& out, int64_t now) {
  std::size_t start = 0;
  while (start < rules.size()) {
    std::size_t end = rules.find('\n', start);
    if (end == std::string_view::npos) end = rules.size();
    const std::string_view row = rules.substr(start, end - start);
    start = end + 1;
    if (row.empty()) continue;
    // Only field 0, the key, is searched, so a command named only in a later field leaves the row
    // unchanged.
    if (has_whole_word(command, row.substr(0, row.find('\t')), true)) {
      write_stamped(row, out, now);
    } else {
      out.append(row).push_back('\n');
    }
  }
}

}  // namespace env
