#include "env/claims/record_lookup.h"

#include <cstddef>

#include "env/base/text_match.h"

namespace env {
namespace {

bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Same length and equal with A-Z folded: a substring test that can only match whole.
bool equal_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && skarvel::contains_ci(a, b);
}

bool is_named(std::string_view names, std::string_view key) {
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find('\n', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view line = names.substr(start, end - start);
    if (!line.empty() && equal_ci(line, key)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void record_lookup(std::string_view names, std::string_view records, std::string& out) {
  std::size_t start = 0;
  while (start < records.size()) {
    std::size_t end = records.find('\x1e', start);
    if (end == std::string_view::npos) end = records.size();
    const std::string_view record = records.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = record.find(':');
    if (colon == std::string_view::npos) continue;
    if (!is_named(names, record.substr(0, colon))) continue;
    out.append(trim(record.substr(colon + 1)));
    out.push_back('\x1e');
  }
}

}  // namespace env
