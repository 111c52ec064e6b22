/*
 * Checks zrc_sandbox_refuses against a table of programs. Each row pairs a source text with
 * whether it must be refused: matches inside comments, string literals and any letter case count,
 * while the near misses and the empty text pass.
 */
#include "tools/zrc_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

TEST(ZrcSandboxRefuses, AnyOfTheEightWordsInAnyCaseAnywhere) {
  const struct {
    std::string program;
    bool refused;
  } rows[] = {
      {"fn main() { run_command(\"id\"); }", true},
      {"// Write_File is not allowed\nfn main() { }", true},
      {"fn main() { print(\"delete_file\"); }", true},
      {"APPEND_FILE", true},
      {"import net.http;", true},
      {"use net.socket", true},
      {"IMPORT FFI;", true},
      {"use ffi::c", true},
      {"import network;", false},
      {"import os; fn main() { print(time_ns()); }", false},
      {"writefile", false},
      {"", false},
  };
  // Each failure prints the program of its row, so the row that broke can be told apart.
  for (const auto& row : rows) EXPECT_EQ(zrc_sandbox_refuses(row.program), row.refused) << row.program;
}

}  // namespace
}  // namespace tools
