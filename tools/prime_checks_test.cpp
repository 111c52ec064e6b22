/*
 * Drives check_prime_output through a table of task, source and output, expecting either a pass or
 * one exact message. The messages are copied here word for word, so any change to their text in
 * the checks fails this test. An empty task passes whatever the source and output are, since every
 * check keys on words of the task.
 */
#include "tools/prime_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// Expected when the output shows even composites.
constexpr const char* kEvens =
    "LOGIC BUG: output printed composite even numbers (4, 6, 8...)! Check `if n % 2 == 0 { return n == 2; }` "
    "before stepping odd divisors `d = 3; d += 2`.";
constexpr const char* kOddStart =
    "LOGIC BUG: `d` starts at 3 (`d += 2`), so even numbers > 2 are never checked! Add `if n % 2 == 0 { return n "
    "== 2; }` right after `if n < 2`.";
constexpr const char* kCap =
    "REQUIREMENT MISS: user asked to cap the length of `primes` (e.g. `if primes.len < MAX_PRIMES { "
    "primes.push(n); }`) AND when `last * last < n`, check odd numbers from `primes[primes.len - 1] + 2` up to "
    "`d * d <= n` (`d += 2`)!";
constexpr const char* kTiming =
    "REQUIREMENT MISS: user asked to compare versions and measure performance! Implement all requested versions "
    "in this single program, verify their counts match, and measure each with `import os; time_ns()` (print "
    "elapsed ms).";
constexpr const char* kDrawing =
    "REQUIREMENT MISS: user asked to VISUALIZE prime numbers! Render a visual ASCII Ulam spiral or 2D prime grid "
    "(using '#' for prime and '.' for composite) instead of printing a plain list of integers.";

// Rows with two faults show that the earlier check's message wins.
TEST(CheckPrimeOutput, TheFirstFaultDecidesWithItsMessage) {
  const struct {
    const char* label;
    std::string task, source, output;
    const char* fault;  // nullptr: passes
  } rows[] = {
      {"empty task passes anything", "", "d = 3", "2, 3, 4", nullptr},
      {"composite run in the output", "list PRIMES", "x % 2", "2, 3, 4, 5", kEvens},
      {"4, 5, 6", "primes", "% 2", "1, 4, 5, 6", kEvens},
      {"a lone 4", "prime", "% 2", "3, 4, 5", kEvens},
      {"even check wins over the divisor check", "prime", "d = 3", "2, 3, 4", kEvens},
      {"odd divisors from 3, no even test", "prime", "var d = 3;", "2, 3, 5, 7", kOddStart},
      {"layout form of the same", "prime", "d ~= 3", "2, 3, 5", kOddStart},
      {"an even test passes", "prime", "d = 3; if n % 2 == 0", "2, 3, 5", nullptr},
      {"a primes list passes", "prime", "d = 3; primes.push(n)", "2, 3, 5", nullptr},
      {"cap without .len", "cap the primes", "d += 2", "", kCap},
      {"cap without a step of two", "cap the primes", "primes.len", "", kCap},
      {"cap kept", "cap the primes", "primes.len + 2", "", nullptr},
      {"cap inside another word still counts", "escape the primes", "", "", kCap},
      {"benchmark without timing", "benchmark three versions", "print(1);", "", kTiming},
      {"timing in any case", "Compare them", "let t = CLOCK();", "", nullptr},
      {"time_ns", "performance", "time_ns()", "", nullptr},
      {"visualize without drawing", "visualize it", "print(n);", "", kDrawing},
      {"a star is drawing enough", "visualize it", "d * d <= n", "", nullptr},
      {"a P3 image", "visualize it", "print(\"P3\");", "", nullptr},
      {"visualise is another word", "visualise it", "print(n);", "", nullptr},
  };
  // The label is streamed into each expectation to name the failing row.
  for (const auto& row : rows) {
    // Seeded, so a passing row proves that error_out is left as it was.
    std::string error = "before";
    const bool passed = check_prime_output(row.task, row.source, row.output, error);
    EXPECT_EQ(passed, row.fault == nullptr) << row.label;
    // A faulting row must carry exactly its own check's message.
    EXPECT_EQ(error, row.fault ? row.fault : "before") << row.label;
  }
}

}  // namespace
}  // namespace tools
