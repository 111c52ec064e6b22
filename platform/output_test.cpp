#include "platform/output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace platform {
namespace {

struct ChildRun {
  int status = -1;
  std::string out;  // standard output, and standard error too when merged
  std::string err;
};

// Runs the body in a forked child whose standard output and error go to files.
// The body ends the child itself; falling off its end is a normal exit(0).
ChildRun run_child(const std::function<void()>& body, bool merged = false) {
  TempDir dir("output-test");
  const std::string out_path = dir.path + "/out";
  const std::string err_path = dir.path + "/err";
  std::fflush(nullptr);
  flush_output();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = merged ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    body();
    std::exit(0);
  }
  ChildRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = read_file(out_path).value_or("<none>");
  run.err = read_file(err_path).value_or("");
  return run;
}

TEST(OutputTest, BufferedOutputIsWrittenAtExit) {
  const ChildRun run = run_child([] { write_output("waiting"); });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "waiting");
}

// _exit skips the exit handlers: what shows is only what was written out.
TEST(OutputTest, BufferHoldsUpTo65536Bytes) {
  const ChildRun small = run_child([] {
    write_output(std::string(65536, 'a'));
    _exit(0);
  });
  EXPECT_EQ(small.out.size(), 0u);
  const ChildRun large = run_child([] {
    write_output(std::string(65536, 'a'));
    write_output("b");
    _exit(0);
  });
  EXPECT_EQ(large.out, std::string(65536, 'a') + "b");
}

TEST(OutputTest, LogLineWritesOutAtOnceWithWhatWaited) {
  const ChildRun run = run_child([] {
    write_output("before ");
    log_line("line");
    _exit(0);
  });
  EXPECT_EQ(run.out, "before line\n");
}

TEST(OutputTest, ErrorLineFlushesStandardOutputFirst) {
  const ChildRun run = run_child(
      [] {
        write_output("out\n");
        error_line("err");
        _exit(0);
      },
      /*merged=*/true);
  EXPECT_EQ(run.out, "out\nerr\n");
}

TEST(OutputTest, WarningsGoWithTheLogLinesUntilSentToStandardError) {
  const ChildRun run = run_child([] {
    warning_line("first");
    send_warnings_to_standard_error();
    log_line("log");
    warning_line("second");
    _exit(0);
  });
  EXPECT_EQ(run.out, "first\nlog\n");
  EXPECT_EQ(run.err, "second\n");
}

TEST(OutputTest, FatalErrorFlushesThenReportsAndExitsWithOne) {
  const ChildRun run = run_child(
      [] {
        write_output("pending\n");
        fatal_error("broken invariant");
      },
      /*merged=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("pending\nfatal: broken invariant at ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace platform
