#include "tools/tool_response.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

TEST(ToolResponseBlock, WrapsTheBodyAfterWhatTheTextHolds) {
  struct Row {
    const char* label;
    std::string name, body, expected;
  };
  const Row rows[] = {
      {"named", "get_time", "UTC: noon", "\n\n<tool_response name=\"get_time\">\nUTC: noon\n</tool_response>"},
      {"an empty body is a whole block", "web_fetch", "", "\n\n<tool_response name=\"web_fetch\">\n\n</tool_response>"},
      {"no name: the nameless form", "", "32 GB", "\n\n<tool_response>\n32 GB\n</tool_response>"},
      {"nothing is escaped", "Get\"Time", "a<b>\"c\"", "\n\n<tool_response name=\"Get\"Time\">\na<b>\"c\"\n</tool_response>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = "before";
    tool_response_block(row.name, row.body, out);
    EXPECT_EQ(out, "before" + row.expected);
  }
}

}  // namespace
}  // namespace tools
