// Cost of one log entry as the agent's loop writes it (output that never
// waits): a plain line and the first dream over a store of months (17,000
// change lines, about 1.5 MB before its bound), to a pipe whose reader keeps
// up, to a log file, and to a pipe that nobody reads (where a write that
// waited for the reader would never return).
//
//   build-release/bench/log_write_bench

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "orlem/dream/dream_journal.h"
#include "platform/output.h"
#include "platform/temp.h"

namespace {

enum SinkKind { kFile = 0, kPipeRead = 1, kPipeNeverRead = 2 };

// Standard output goes to a pipe that a child reads and drops, to a file, or
// to a pipe that nobody reads, while the benchmark runs; the report's own
// standard output comes back after.
struct Sink {
  int saved = -1;
  pid_t reader = -1;
  int never_read = -1;
  platform::TempDir dir{"log-write-bench"};

  explicit Sink(SinkKind kind) {
    platform::flush_output();
    saved = dup(STDOUT_FILENO);
    int target = -1;
    if (kind == kPipeNeverRead) {
      int ends[2];
      if (pipe(ends) != 0) return;
      never_read = ends[0];
      target = ends[1];
    } else if (kind == kPipeRead) {
      int ends[2];
      if (pipe(ends) != 0) return;
      reader = fork();
      if (reader == 0) {
        close(ends[1]);
        char buffer[65536];
        while (read(ends[0], buffer, sizeof buffer) > 0) {
        }
        _exit(0);
      }
      close(ends[0]);
      target = ends[1];
    } else {
      target = open((dir.path + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    dup2(target, STDOUT_FILENO);
    close(target);
  }
  ~Sink() {
    platform::flush_output_at_end();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (reader > 0) waitpid(reader, nullptr, 0);
    if (never_read >= 0) close(never_read);
  }
};

std::string plain_line() {
  return "Nevo heard alice in #general (message 1234567, live)";
}

std::string dream_changes() {
  std::string changes;
  for (int id = 1; id <= 17000; ++id) {
    changes += "- stale #" + std::to_string(id) + " note.owner." + std::to_string(id) +
               " = something said in passing (quarantined, never verified)\n";
  }
  return changes;
}

void BM_LogEntry(benchmark::State& state) {
  const bool dream = state.range(0) == 1;
  const auto kind = static_cast<SinkKind>(state.range(1));
  const std::string changes = dream_changes();
  platform::output_without_waiting();
  Sink sink(kind);
  for (auto _ : state) {
    // The dream's entry as the dream makes it from its change lines.
    const std::string entry = dream ? "Nevo dream: " + orlem::dream_changes_logged(changes) +
                                          "applied 1a2b3c4, revert with: orlem revert <dir> 1a2b3c4"
                                    : plain_line();
    platform::log_line(entry);
    // A reader that keeps up: what waits goes out as the loop's waits drain it.
    while (kind != kPipeNeverRead && platform::output_waiting()) {
      pollfd watch = platform::output_watch();
      poll(&watch, 1, -1);
      platform::flush_output();
    }
  }
  static const char* const sinks[] = {", file", ", pipe", ", pipe nobody reads"};
  state.SetLabel(std::string(dream ? "dream of 17,000 changes" : "plain line") + sinks[kind]);
}
BENCHMARK(BM_LogEntry)->ArgsProduct({{0, 1}, {kPipeRead, kFile, kPipeNeverRead}})->Unit(benchmark::kMicrosecond);

}  // namespace
