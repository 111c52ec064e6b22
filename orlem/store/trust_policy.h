#pragma once
// The trust policy of a store, <dir>/policy.tsv: one rule per line, a source
// prefix and a trust level separated by TAB (fields not escaped, fields past the
// second ignored, lines with fewer than two fields ignored).

#include <cstddef>
#include <string>
#include <string_view>

namespace orlem {

// A policy is a few rules; a larger file (the store's or the shipped default)
// is refused as corrupt, with one log line, like one that is no regular file.
inline constexpr std::size_t kMaxPolicyBytes = 64 * 1024;

// The trust of a source: the level of the longest rule prefix that the source
// starts with (bytes compared exactly; the first of equal prefixes wins; an empty
// prefix never matches), with trailing blanks (space, 0x09-0x0D) removed.
// "untrusted" when no rule matches or the policy cannot be read or is refused.
std::string source_trust(const std::string& dir, std::string_view source);

}  // namespace orlem
