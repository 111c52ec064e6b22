#pragma once
// Keeping the rules about a command fresh while the command is in use: a rule
// unused for three weeks is archived when its game is next loaded.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Appends the rules text (rows of TAB-separated fields, field 0 the key, field
// 5 a unix time) row by row, each with its LF and without empty lines: a row
// whose key holds the command as a whole word (A-Z folded) is written as its
// fields 0 to 4, each followed by TAB (missing ones empty), then now; fields
// from 5 on give way to it. Every other row is copied unchanged.
void stamp_rule_rows(std::string_view rules, std::string_view command, std::string& out, int64_t now);

}  // namespace env
