#pragma once
// The sandbox in which programs that a model wrote are built and run
// (bubblewrap): an empty environment, no network, the system folders and the
// given tool paths read-only, only the work folder writable, its own process
// tree, and limits on CPU time, memory, file size and processes. Under root the
// sandboxed commands run as the unprivileged user "nobody", whose process
// limit the kernel enforces.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace tools {

struct SandboxLimits {
  double wall_seconds;   // the whole command, under "timeout -k"; expiry gives 124 or 137
  int64_t cpu_seconds;
  int64_t memory_bytes;  // address space of each process
  int64_t file_bytes;    // the largest file it may write
  int64_t processes;     // of the sandbox's user
};

// Builds may be slow but must end; a run is short and small.
inline constexpr SandboxLimits kBuildLimits{120, 120, int64_t{8} << 30, int64_t{512} << 20, 256};
inline constexpr SandboxLimits kRunLimits{20, 10, int64_t{2} << 30, int64_t{16} << 20, 256};

// A work folder "/tmp/vesk-<tag>-XXXXXX" (0700) that the sandboxed commands may
// write, removed with everything in it when the scope ends.
struct SandboxDir {
  explicit SandboxDir(std::string_view tag);
  ~SandboxDir();
  SandboxDir(const SandboxDir&) = delete;
  SandboxDir& operator=(const SandboxDir&) = delete;

  std::string file(std::string_view name) const { return path + "/" + std::string(name); }

  std::string path;  // "" when it could not be made
};

// "" when the sandbox starts here, else what stopped it (one line).
std::string sandbox_problem(const SandboxDir& dir);

// Runs one shell command line inside the sandbox, in the work folder, with each
// existing path of read_only visible at its own name. The status is the
// command's exit status (128 + signal when killed, -1 when nothing could
// start); timed_out tells that the wall limit ended it; output holds only what
// the sandbox itself said.
platform::ShellResult run_sandboxed(const std::string& command, const SandboxDir& dir,
                  std::initializer_list<std::string_view> read_only, const SandboxLimits& limits);

// Writes a new file (0644) into the work folder; false when anything stands at
// the path already, a link included, or the write fails.
bool write_new_file(const std::string& path, std::string_view bytes);

// At most max_bytes of a file that a sandboxed command wrote; a link or
// anything but a regular file counts as unreadable.
std::optional<std::string> read_sandbox_file(const std::string& path, std::size_t max_bytes);

// For tests: each command line is handed to the observer before it runs
// (nullptr: none).
void set_sandbox_observer(void (*observer)(const std::string& command));
// For tests: the bubblewrap program to start ("": the installed one).
void set_sandbox_program(std::string path);

}  // namespace tools
