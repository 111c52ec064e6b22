#pragma once
// A disk that is full for one piece of a test: the piece runs in a child
// process under a file-size limit (RLIMIT_FSIZE, which holds for root too and
// for every program the child starts), so that each write that would make a
// file larger than the limit fails as a full disk's would. The child answers
// the limit's signal as the agent does (a failed write, EFBIG); a program it
// starts gets the signal's default action back and is ended by it.

#include <cstdint>
#include <functional>
#include <string>

namespace vesk_testing {

struct LimitedRun {
  bool ended = false;  // the child ended by itself, and `result` is what the piece gave
  std::string result;
  std::string out;  // what the child wrote on its standard output: the log lines
};

// Runs `piece` in the child with files limited to `bytes`. gtest's assertions
// do not reach the parent from there: the piece only computes and gives its
// finding; the parent compares.
LimitedRun under_file_size_limit(uint64_t bytes, const std::function<std::string()>& piece);

}  // namespace vesk_testing
