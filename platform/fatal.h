#pragma once
// Fatal runtime errors: for broken internal invariants only (a violated bound,
// a full bounded list). Data from outside never ends the process.

#include <source_location>
#include <string_view>

namespace platform {

// Writes out standard output, prints "fatal: <message> at <file>:<line> (<function>)"
// to standard error and exits with status 1.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

// fatal_error when the condition does not hold.
inline void check(bool condition, std::string_view message,
                  std::source_location where = std::source_location::current()) {
  if (!condition) fatal_error(message, where);
}

}  // namespace platform
