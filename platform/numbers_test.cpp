/*
 * Table-driven checks of the number helpers, with one labelled row per case so that a failure
 * names it. Strict integer parsing is checked at and just past both ends of the 64-bit range.
 * Double formatting is checked at both switch points between positional and exponent form. The
 * clamped conversion is checked at 2^63, where doubles stop fitting.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

struct ParseRow {
  const char* label;
  std::string_view text;
  std::optional<int64_t> expected;
};

TEST(NumbersTest, ParseInt64IsStrict) {
  // INT64_MIN parses because the digits accumulate on the negative side. Anything around the
  // digits is rejected, including a blank, a line feed, a second sign, a point or a hex prefix.
  const ParseRow rows[] = {
      {"plain", "42", 42},
      {"plus sign", "+5", 5},
      {"minus zero", "-0", 0},
      {"leading zeros", "007", 7},
      {"max", "9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"min", "-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"one past max", "9223372036854775808", std::nullopt},
      {"one past min", "-9223372036854775809", std::nullopt},
      {"far past max", "99999999999999999999", std::nullopt},
      {"empty", "", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"plus only", "+", std::nullopt},
      {"two signs", "--5", std::nullopt},
      {"leading blank", " 5", std::nullopt},
      {"trailing blank", "5 ", std::nullopt},
      {"trailing line feed", "5\n", std::nullopt},
      {"fraction", "5.0", std::nullopt},
      {"hex", "0x10", std::nullopt},
      {"trailing letter", "12a", std::nullopt},
  };
  for (const ParseRow& row : rows) EXPECT_EQ(parse_int64(row.text), row.expected) << row.label;
}

struct FormatRow {
  const char* label;
  double value;
  const char* expected;
};

TEST(NumbersTest, FormatDoubleShortestWithPoint) {
  // The form follows the exponent of the shortest digits. 999999999999999 (exponent 14) stays
  // positional, while 1e15 and 2^53 (exponent 15) switch to exponent form. The exponent is padded
  // to two digits, as in "1e-05", and NaN prints without a sign because format_double tests it
  // before the sign bit.
  const FormatRow rows[] = {
      {"whole gets .0", 60, "60.0"},
      {"zero", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"fraction", 0.25, "0.25"},
      {"negative fraction", -3.5, "-3.5"},
      {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
      {"largest positional", 999999999999999.0, "999999999999999.0"},
      {"1e15 switches to exponent", 1e15, "1e+15"},
      {"exponent with fraction", 1.5e20, "1.5e+20"},
      {"three exponent digits", 1e300, "1e+300"},
      {"1e-4 stays positional", 1e-4, "0.0001"},
      {"1e-5 switches", 1e-5, "1e-05"},
      {"small with fraction", -1.5e-7, "-1.5e-07"},
      {"2^53", 9007199254740992.0, "9.007199254740992e+15"},
      {"1e12", 1e12, "1000000000000.0"},
      {"nan", std::nan(""), "nan"},
      {"negative nan", -std::nan(""), "nan"},
      {"inf", HUGE_VAL, "inf"},
      {"negative inf", -HUGE_VAL, "-inf"},
  };
  for (const FormatRow& row : rows) EXPECT_EQ(format_double(row.value), row.expected) << row.label;
}

struct ClampRow {
  const char* label;
  double value;
  int64_t expected;
};

TEST(NumbersTest, ClampToInt64) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  // 2^63 is exact as a double but one past INT64_MAX, so it clamps, while -2^63 is exactly
  // INT64_MIN. The largest double below 2^63, which is 2^63 - 1024, converts exactly.
  const ClampRow rows[] = {
      {"nan is zero", std::nan(""), 0},
      {"truncates toward zero", 2.9, 2},
      {"negative truncates toward zero", -2.9, -2},
      {"2^63 clamps", 9223372036854775808.0, max},
      {"huge clamps", 1e300, max},
      {"inf clamps", HUGE_VAL, max},
      {"-2^63 is exact", -9223372036854775808.0, min},
      {"-huge clamps", -1e300, min},
      {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784},
  };
  for (const ClampRow& row : rows) EXPECT_EQ(clamp_to_int64(row.value), row.expected) << row.label;
}

}  // namespace
}  // namespace platform
