/*
 * Checks read_decimal_number over a table of accepted and rejected texts: signs, missing digits
 * around the point or exponent, words, hex, stray blanks and values beyond the range of a double.
 */
#include "env/tmap/decimal_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace env {
namespace {

TEST(DecimalNumberTest, OnlyThePlainFormWithinTheDoubleRangeReads) {
  struct Case {
    const char* text;
    bool reads;
    double value;
  };
  const Case cases[] = {
      {"12.5", true, 12.5},    {"+5", true, 5},        {"-3.0", true, -3},     {"007", true, 7},
      {"1e3", true, 1000},     {"2.5E-2", true, 0.025}, {"1e+20", true, 1e20}, {"1e308", true, 1e308},
      {"", false, 0},          {"+", false, 0},        {"-", false, 0},        {"5.", false, 0},
      {".5", false, 0},        {"1e", false, 0},       {"1e+", false, 0},      {"inf", false, 0},
      {"-inf", false, 0},      {"nan", false, 0},      {"0x10", false, 0},     {" 5", false, 0},
      {"5 ", false, 0},        {"5\r", false, 0},      {"1,000", false, 0},    {"--5", false, 0},
      {"1.2.3", false, 0},     {"1e400", false, 0},    {"-1e400", false, 0},   {"1e-400", false, 0},
  };
  for (const Case& c : cases) {
    // -99 must survive every rejected text, which shows that a failed read leaves the value as it
    // was.
    double value = -99;
    EXPECT_EQ(read_decimal_number(c.text, value), c.reads) << c.text;
    EXPECT_EQ(value, c.reads ? c.value : -99) << c.text;
  }
  // -0 compares equal to 0, so only signbit shows that the sign was kept.
  double zero = 1;
  ASSERT_TRUE(read_decimal_number("-0", zero));
  EXPECT_TRUE(zero == 0 && std::signbit(zero));
}

}  // namespace
}  // namespace env
