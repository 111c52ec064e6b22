#include "reply/code_request_cue.h"

#include <gtest/gtest.h>

#include <string>

namespace reply {
namespace {

const std::string kZrContext = "Kestel: here it is\n```zr\nfn main() {}\n```";

TEST(CodeRequestCue, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::string context;
    std::string history;
    bool expected;
  };
  const Row rows[] = {
      {"another language only", "write a script in python", "", "", false},
      {"another language ported to zorlan", "write a script in python and port it to zorlan", "", "", true},
      {"exclusion beats everything", "what is zorlan? write me code in zorlan", kZrContext, "", false},
      {"chart is excluded", "write a zorlan program that draws a chart", "", "", false},
      {"hello world in zorlan", "write a hello world program in zorlan", "", "", true},
      {"hello world alone, code near", "say hello world", kZrContext, "", false},
      {"follow-up word with a fence in the context", "cap the output at 100", kZrContext, "", true},
      {"ram inside program", "print the program again", kZrContext, "", true},
      {"capital fence is no exact fence", "cap the output at 100", "```ZR\nfn main() {}", "", false},
      {"fence in history: program request counts", "write a script for it", "", "Ana: ```zr\nfn f() {}", true},
      {"fence in history: follow-up does not", "cap it at 100", "", "Ana: ```zr\nfn f() {}", false},
      {"fence case folded in history", "write a script for it", "", "Ana: ```ZR\nfn f() {}", true},
      {"in c without a blank is no language", "modify the script in c", "", "primes: prime_numbers", true},
      {"in c with a blank is a language", "modify the script in c please", "", "primes: prime_numbers", false},
      {"change with nothing to change", "optimize the script", "", "", false},
      {"change with prime_numbers in the history", "optimize the script", "", "Bo: prime_numbers ran", true},
      {"prime_numbers beyond the last 1800 bytes", "optimize the script", "",
       "Bo: prime_numbers ran\n" + std::string(1800, 'x'), false},
      {"measurement of a .zr file", "compare v3 and v4 of primes.zr", "", "", true},
      {"own mark and a request verb", "can you write foo.zr? please", "", "", true},
      {"vesk mark", "update main.vesk", "", "", true},
      {"backtick after .zr in the context counts as near", "write a script like that", "see `a.zr`", "", true},
      {"empty", "", "", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(code_request_cue(row.text, row.context, row.history), row.expected);
  }
}

}  // namespace
}  // namespace reply
