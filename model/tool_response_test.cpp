/*
 * Checks that two blocks appended in a row follow the prefix byte for byte, passing quotes and
 * angle brackets unescaped and keeping an empty result whole.
 */
#include "model/tool_response.h"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(ToolResponse, BlocksFollowEachOtherByteForByte) {
  std::string out = "goal";
  tool_response_block("Web_Search", "a \"quoted\" <b> result", out);
  tool_response_block("get_time", "", out);
  EXPECT_EQ(out,
            "goal"
            "\n\n<tool_response name=\"Web_Search\">\na \"quoted\" <b> result\n</tool_response>"
            "\n\n<tool_response name=\"get_time\">\n\n</tool_response>");
}

}  // namespace
}  // namespace model
