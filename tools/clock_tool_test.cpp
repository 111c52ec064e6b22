/*
 * Tests the clock tool end to end through run_tool: its line must match the date program's form,
 * its UTC time must be within two minutes of now, and its weekday must fit the date.
 */
#include "tools/clock_tool.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "testing/test_server.h"
#include "tools/run_tool.h"

namespace tools {
namespace {

TEST(GetTime, GivesUtcAndLocalTimeInTheDateProgramsForm) {
  // TZ=UTC and LC_ALL=C make both halves end in UTC and use English weekday names, which the
  // pattern expects.
  vesk_testing::ScopedEnv zone("TZ", "UTC");
  vesk_testing::ScopedEnv locale("LC_ALL", "C");
  const std::regex form(
      "UTC: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC \\((Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day\\)"
      " \\| Local: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC \\((Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day\\)");
  // The argument never reaches the tool: a zone name in it changes nothing.
  for (const char* argument : {"Europe/Paris", "", "UTC"}) {
    // The prefix shows that the tool appends; substr(7) skips exactly the seven characters of
    // "before|".
    std::string out = "before|";
    run_tool("get_time", argument, "", "/nonexistent", out);
    ASSERT_TRUE(out.starts_with("before|")) << out;
    const std::string answer = out.substr(7);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(answer, match, form)) << answer;

    std::tm shown{};
    ASSERT_NE(strptime(match[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &shown), nullptr);
    const long long skew = static_cast<long long>(timegm(&shown)) - static_cast<long long>(std::time(nullptr));
    EXPECT_LE(skew < 0 ? -skew : skew, 120) << answer;

    char weekday[16];
    std::strftime(weekday, sizeof weekday, "%A", &shown);
    // Group 2 holds only the stem of the name, so "Sun" plus "day" must equal the full name that
    // strftime gives for the parsed date.
    EXPECT_EQ(match[2].str() + "day", weekday) << answer;
  }
}

}  // namespace
}  // namespace tools
