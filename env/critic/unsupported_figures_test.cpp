/*
 * Table-driven checks of the figure extractor, the number canonicaliser and the unsupported-figure
 * counter. Each row pairs an input with its expected output and runs under SCOPED_TRACE, so a
 * failing row names itself in the report.
 */
#include "env/critic/unsupported_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace env {
namespace {

// The rows pin the extraction rules at their edges. A multiplier word needs exactly one blank
// before it and must match its case exactly. Separators only join digits on both sides, so '1,,2'
// and a trailing '42.' give no joined figure. Rows such as 'v1.2.30' and '1.0.0' fix how trailing
// zeros are stripped from figures with several dots.
TEST(ExtractFigures, Table) {
  struct Row {
    const char* text;
    std::vector<std::string> figures;
  };
  const Row rows[] = {
      {"2,480 users", {"2480"}},
      {"1.50 and 30.0 and 10.00 and 100", {"1.5", "30", "10", "100"}},
      {"at 12:30 on 3/14", {"12:30", "3/14"}},
      {"2.5 million", {"2.5m"}},
      {"$4m raised", {"4m"}},
      {"$15 m", {"15m"}},
      {"15 m", {"15"}},
      {"15 M", {"15m"}},
      {"5 m", {}},
      {"5k and 5 K and 7 thousand", {"5k", "7k"}},
      {"2 bn, 3B, 4 billion", {"2b", "3b", "4b"}},
      {"12mn", {"12m"}},
      {"12  million", {"12"}},  // only one blank before the word
      {"12 Million", {"12"}},   // words compare exactly
      {"3 out of 7", {}},
      {"07 then 07 again", {"07"}},
      {"ends with a separator 42. or 42,", {"42"}},
      {"1,,2", {}},
      {"v1.2.30", {"1.2.3"}},
      {"1.0.0", {"1.0"}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(extract_figures(row.text), row.figures);
  }
}

// "000" and "0.0" both canonicalise to the empty string, so any two all-zero numbers compare equal
// in canonical form.
TEST(CanonicalNumber, Table) {
  struct Row {
    const char* number;
    const char* expected;
  };
  const Row rows[] = {
      {"007", "7"}, {"0.50", ".5"}, {"5.", "5"}, {"100", "100"}, {"000", ""}, {"0.0", ""}, {"1.230", "1.23"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(canonical_number(row.number), row.expected);
  }
}

// Each row gives the expected ", "-joined list of unsupported figures. For example, '1.2 million'
// against 1,234,567 scales to 1.234567 millions, which rounds half up to one decimal as 1.2, so it
// is supported. '1.3 million' is not.
TEST(UnsupportedFigures, Table) {
  struct Row {
    const char* label;
    const char* reply;
    const char* evidence;
    const char* unsupported;
  };
  const Row rows[] = {
      {"scaled to millions and rounded", "1.2 million users", "we have 1,234,567 users", ""},
      {"rounded the other way", "1.3 million", "we have 1,234,567 users", "1.3m"},
      {"thousands rounded half up", "about 2.5k", "2,480 sold", ""},
      {"thousands that do not round to it", "about 2.4k", "2,480 sold", "2.4k"},
      {"rounding carries", "1000 points", "999.6 points", ""},
      {"no rounding down to it", "999 points", "999.6 points", "999"},
      {"multiplier evidence only matches itself", "3000000 people", "3 million people", "3000000"},
      {"the same multiplier figure matches", "3 million people", "3 million people", ""},
      {"times match exactly", "at 12:30", "at 12:30", ""},
      {"times never round", "at 12:30", "at 12:29", "12:30"},
      {"inline code is skipped", "run `x = 99` now", "", ""},
      {"fenced code is skipped", "```\nprint(4242)\n```\nthat's it", "", ""},
      {"an unclosed backtick hides the rest", "hi `42 and 77", "", ""},
      {"text after a closed span counts", "`1` then 88", "", "88"},
      {"the reply's commands are evidence", "sending 250\n!pay 250", "", ""},
      {"single digits are no figures", "3 out of 7", "", ""},
      {"leading zeros meet through the canonical form", "room 07", "room 007", ""},
      {"a single-digit evidence is no figure", "room 07", "room 7", "07"},
      {"a repeated figure is listed once", "42 and 42 and 43", "", "42, 43"},
      {"the reply's trailing zeros are no decimals", "1.20k", "1,195", ""},
      {"evidence without figures", "it costs 15", "it is free", "15"},
      {"no figures at all", "all good", "", ""},
      {"scaled below one", "0.5k", "499.5", ""},
      {"a figure that is no plain decimal", "12/5k", "12/5", "12/5k"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The list starts as "[" so the check proves that unsupported_figures appends to list_out
    // rather than replacing it.
    std::string list = "[";
    const int64_t count = unsupported_figures(row.reply, row.evidence, list);
    EXPECT_EQ(list, std::string("[") + row.unsupported);
    const std::string unsupported = row.unsupported;
    // The expected count is one more than the number of commas, or zero for an empty list. For
    // example, "42, 43" gives 2.
    const int64_t expected = unsupported.empty() ? 0 : 1 + static_cast<int64_t>(std::count(unsupported.begin(), unsupported.end(), ','));
    EXPECT_EQ(count, expected);
  }
}

}  // namespace
}  // namespace env
