/*
 * Checks a generated prime-number program's source and output against words in its task, using
 * plain substring tests. It reports the first fault it finds. The checks run in a fixed order, and
 * each returns at once through fault, so an earlier fault hides any later one.
 */
#include "tools/prime_checks.h"

#include "env/base/text_match.h"

namespace tools {
namespace {

// Case-sensitive, unlike the contains_ci calls made on the task.
bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Sets the message and yields false, so each check is a single return statement.
bool fault(std::string& error_out, std::string_view message) {
  error_out.assign(message);
  return false;
}

}  // namespace

bool check_prime_output(std::string_view task, std::string_view source, std::string_view output,
                        std::string& error_out) {
  using base::contains_any_ci;
  using base::contains_ci;
  // Case-insensitive, so "primes" and "PRIMES" also mark a prime task.
  const bool prime_task = contains_ci(task, "prime");
  // " 4, " catches a 4 between other list items, as in "3, 4, 5". A 4 at the very start or end of
  // the output is not caught.
  if (prime_task && (holds(output, "2, 3, 4") || holds(output, "4, 5, 6") || holds(output, " 4, "))) {
    return fault(error_out,
                 "LOGIC BUG: output printed composite even numbers (4, 6, 8...)! Check `if n % 2 == 0 { "
                 "return n == 2; }` before stepping odd divisors `d = 3; d += 2`.");
  }
  // Source that mentions `primes` is taken to test by division by primes already found, not by an
  // odd-only loop.
  if (prime_task && (holds(source, "d = 3") || holds(source, "d ~= 3")) && !holds(source, "% 2") &&
      !holds(source, "primes")) {
    return fault(error_out,
                 "LOGIC BUG: `d` starts at 3 (`d += 2`), so even numbers > 2 are never checked! Add `if n "
                 "% 2 == 0 { return n == 2; }` right after `if n < 2`.");
  }
  // "cap" is matched inside any word, so "escape" also triggers this check. Either a missing
  // `.len` or no step of two is a fault.
  if (contains_ci(task, "cap") && contains_ci(task, "primes") &&
      (!holds(source, ".len") || (!holds(source, "+= 2") && !holds(source, "+ 2")))) {
    return fault(error_out,
                 "REQUIREMENT MISS: user asked to cap the length of `primes` (e.g. `if primes.len < "
                 "MAX_PRIMES { primes.push(n); }`) AND when `last * last < n`, check odd numbers from "
                 "`primes[primes.len - 1] + 2` up to `d * d <= n` (`d += 2`)!");
  }
  if (contains_any_ci(task, {"compare", "benchmark", "performance"}) &&
      !contains_any_ci(source, {"time_ns", "clock"})) {
    return fault(error_out,
                 "REQUIREMENT MISS: user asked to compare versions and measure performance! Implement all "
                 "requested versions in this single program, verify their counts match, and measure each "
                 "with `import os; time_ns()` (print elapsed ms).");
  }
  // "visualiz" does not match "visualise". A `*` anywhere, even in a multiplication, counts as
  // drawing.
  if (contains_ci(task, "visualiz") && !holds(source, "#") && !holds(source, "*") && !holds(source, "<svg") &&
      !contains_any_ci(source, {"p3", "p6"})) {
    return fault(error_out,
                 "REQUIREMENT MISS: user asked to VISUALIZE prime numbers! Render a visual ASCII Ulam spiral "
                 "or 2D prime grid (using '#' for prime and '.' for composite) instead of printing a plain "
                 "list of integers.");
  }
  // No check fired, and error_out is left untouched.
  return true;
}

}  // namespace tools
