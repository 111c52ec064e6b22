#include "platform/output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log_entry.h"
#include "platform/stop_signal.h"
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

// The one writer of log lines writes every entry within its bound.
TEST(OutputTest, LogLineWritesALongEntryBounded) {
  std::string entry = "Nevo dream: ";
  for (int i = 0; i < 17000; ++i) entry += "- stale #" + std::to_string(i) + " note = old\n";
  entry += "applied 1a2b3c4";
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered, written with the next line" : "written at once");
    const ChildRun run = run_child([&] {
      if (buffered) {
        buffer_log_line(entry);
        log_line("next");
      } else {
        log_line(entry);
      }
      _exit(0);
    });
    EXPECT_EQ(run.out, log_entry_bounded(entry) + "\n" + (buffered ? "next\n" : ""));
    EXPECT_NE(run.out.find("\n... and 16874 more lines ("), std::string::npos);
  }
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

// The child's own pipe to the test, beside its output.
int told_fd = -1;
void tell(std::string_view text) { (void)!write(told_fd, text.data(), text.size()); }

// A child whose standard output and error are one pipe of a single page,
// which the test reads only when it chooses: a reader that lags. The child
// tells the test on a pipe of its own when its lines are logged.
struct LaggingReader {
  pid_t pid = -1;
  int out = -1;
  int told = -1;
  std::string read;

  explicit LaggingReader(const std::function<void()>& body) {
    int out_pipe[2];
    int told_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(told_pipe, O_CLOEXEC) != 0) return;
    (void)fcntl(out_pipe[0], F_SETPIPE_SZ, 4096);
    std::fflush(nullptr);
    flush_output();
    pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], STDOUT_FILENO);
      dup2(out_pipe[1], STDERR_FILENO);
      close(told_pipe[0]);
      told_fd = told_pipe[1];
      output_without_waiting();
      body();
      std::exit(0);
    }
    close(out_pipe[1]);
    close(told_pipe[1]);
    out = out_pipe[0];
    told = told_pipe[0];
  }
  ~LaggingReader() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (told >= 0) close(told);
  }
  // What the child said on its own pipe, within a generous limit.
  std::string told_text() {
    pollfd entry{told, POLLIN, 0};
    char buffer[64];
    if (poll(&entry, 1, 60000) <= 0) return "";
    const ssize_t n = ::read(told, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }
  // Reads standard output to its end.
  void drain() {
    char buffer[65536];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) != 0;) {
      if (n > 0) read.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) return;
    }
  }
  // The exit status, or 128 + the signal; -1 when it has not ended within the
  // limit while nobody read its output.
  int end_status() {
    int status = 0;
    for (const double give_up = mono_seconds() + 60; mono_seconds() < give_up;) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pollfd none{-1, 0, 0};
      poll(&none, 1, 20);
    }
    return -1;
  }
};

std::string numbered_line(int i) {
  std::string line = "line " + std::to_string(i) + " ";
  line.resize(100, 'x');
  return line;
}

// The lines a reader that lags gets: the first ones, one line counting those
// let go, then the newest; none twice and none lost uncounted.
TEST(OutputTest, OutputThatNeverWaitsLetsTheOldestLinesGoAndCountsThem) {
  constexpr int kLines = 30000;  // about 3 MiB, three times the bound
  struct Case {
    const char* label;
    void (*write_line)(std::string_view);
    std::string stream;
  };
  const std::vector<Case> cases = {
      {"log lines", log_line, "standard output"},
      {"warnings sent to standard error", [](std::string_view line) {
         send_warnings_to_standard_error();
         warning_line(line);
       },
       "standard error"},
  };
  static void (*write_line)(std::string_view) = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_line = c.write_line;
    LaggingReader child([] {
      for (int i = 0; i < kLines; ++i) write_line(numbered_line(i));
      tell("burst done");
      // Output that never waits returned from every line; what waits goes
      // out as the reader takes it, as the loop's waits drain it.
      while (output_waiting()) {
        pollfd watch = output_watch();
        poll(&watch, 1, -1);
        flush_output();
      }
    });
    ASSERT_EQ(child.told_text(), "burst done");
    child.drain();
    EXPECT_EQ(child.end_status(), 0);

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < child.read.size();) {
      const std::size_t end = child.read.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      lines.push_back(child.read.substr(at, end - at));
      at = end + 1;
    }
    const std::string told = "output: %d log lines let go, " + c.stream + " did not take them";
    int next = 0;
    int gaps = 0;
    for (const std::string& line : lines) {
      int count = 0;
      if (std::sscanf(line.c_str(), told.c_str(), &count) == 1) {
        EXPECT_EQ(line, "output: " + std::to_string(count) + " log lines let go, " + c.stream + " did not take them");
        ++gaps;
        next += count;
        continue;
      }
      ASSERT_EQ(line, numbered_line(next));
      ++next;
    }
    EXPECT_EQ(next, kLines);
    EXPECT_EQ(gaps, 1);
    EXPECT_LE(child.read.size(), kOutputWaitingMaxBytes + 2 * 4096);
    EXPECT_EQ(lines.back(), numbered_line(kLines - 1));
  }
}

// However a program ends with output waiting (its exit, a fatal error, a
// stop), it ends although nobody reads; a reader that reads at the end gets
// every line.
TEST(OutputTest, AnEndWithOutputWaitingIsNotHeldByTheReader) {
  struct Case {
    const char* label;
    void (*end)();
    int status;
  };
  const std::vector<Case> cases = {
      {"exit", [] { std::exit(0); }, 0},
      {"fatal error", [] { fatal_error("broken invariant"); }, 1},
      {"stop", [] {
         install_stop_signals();
         raise(SIGTERM);
         end_by_stop_signal();
       },
       128 + SIGTERM},
  };
  static void (*end)() = nullptr;
  for (const Case& c : cases) {
    for (const bool read_at_end : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (read_at_end ? ", read at the end" : ", never read"));
      end = c.end;
      LaggingReader child([] {
        for (int i = 0; i < 1000; ++i) log_line(numbered_line(i));
        tell("burst done");
        end();
      });
      ASSERT_EQ(child.told_text(), "burst done");
      if (read_at_end) child.drain();
      EXPECT_EQ(child.end_status(), c.status);
      if (!read_at_end) child.drain();
      if (read_at_end) {
        EXPECT_TRUE(child.read.ends_with(numbered_line(999) + "\n") ||
                    child.read.find(numbered_line(999) + "\nfatal: broken invariant") != std::string::npos)
            << child.read.substr(child.read.size() - std::min<std::size_t>(child.read.size(), 300));
      } else {
        EXPECT_LE(child.read.size(), 4096u * 2);
        EXPECT_TRUE(child.read.starts_with(numbered_line(0) + "\n"));
      }
    }
  }
}

}  // namespace
}  // namespace platform
