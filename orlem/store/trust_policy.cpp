/*
 * Reads the policy once per call under a byte cap and walks its lines, keeping the level of the
 * longest prefix so far. A prefix must be strictly longer than the best to replace it, and best
 * starts at 0. So equal prefixes keep the first, and an empty prefix never wins.
 */
#include "orlem/store/trust_policy.h"

#include "platform/bounded_file.h"

namespace orlem {
namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string source_trust(const std::string& dir, std::string_view source) {
  std::string trust = "untrusted";
  const platform::BoundedFile policy = platform::read_file_bounded(dir + "/policy.tsv", kMaxPolicyBytes);
  if (policy.status != platform::FileRead::ok) return trust;
  std::size_t best = 0;
  std::string_view rest(policy.bytes);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without LF is still read, because find gives npos and the whole rest is taken.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view prefix = line.substr(0, tab);
    // When no second TAB follows, npos minus (tab + 1) is still past the end, so the level runs to
    // the end of the line. Its trailing CR is then trimmed at the next step.
    const std::string_view level = line.substr(tab + 1, line.find('\t', tab + 1) - (tab + 1));
    if (prefix.size() > best && source.substr(0, prefix.size()) == prefix) {
      best = prefix.size();
      trust = trim_right(level);
    }
  }
  return trust;
}

}  // namespace orlem
