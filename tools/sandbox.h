#pragma once
// The sandbox in which programs that a model wrote are built and run
// (bubblewrap): no variable, file or descriptor of the agent's, no network,
// the system folders and the given tool paths read-only, a work folder that is
// a small memory file system of its own (as are its /tmp and /dev/shm), bounded
// in files as in bytes, its own process tree (its /proc shows that tree) with
// no further user namespaces, a few terminals of its own, and limits on CPU
// time, memory, file size, processes, descriptors and queued signals, and the
// usual stack and umask, whatever the agent's. A
// system-call filter (tools/sandbox_filter.h) keeps it from
// memory that no folder size bounds, and its processes, bwrap's included, are
// the first the out-of-memory killer takes (its /proc is read-only, so none
// of them lowers a score again). bwrap itself starts with a short
// environment of ours, never the agent's. Under root the sandboxed commands run
// as the unprivileged user "nobody", whose process limit the kernel enforces.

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
  int64_t open_files;    // descriptors of each process
  // A build spends the tool call's one limit (SandboxTimeBudget); a run keeps
  // its own wall time, whatever the builds before it took.
  bool spends_budget;
};

// Builds may be slow but must end; a run is short and small.
inline constexpr SandboxLimits kBuildLimits{120, 120, int64_t{8} << 30, int64_t{512} << 20, 256, 256, true};
inline constexpr SandboxLimits kRunLimits{20, 10, int64_t{2} << 30, int64_t{16} << 20, 256, 256, false};

// The work folder inside the sandbox: all the host's memory that a command
// may take there, files and bytes together, and the most files it holds.
inline constexpr int64_t kSandboxWorkBytes = int64_t{64} << 20;
inline constexpr int64_t kSandboxWorkFiles = 4096;

// The folder "/tmp/vesk-<tag>-XXXXXX" (0700) that holds a tool call's files on
// this side: what the agent writes for the sandboxed commands and the outputs
// they hand back. Removed with everything in it when the scope ends.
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

// Runs one shell command line inside the sandbox, with each existing path of
// read_only visible at its own name. Inside, the folder's path names a fresh
// work folder of kSandboxWorkBytes that starts as a copy of the folder; the
// command runs there, and when it has ended every other process of the sandbox
// is killed and the files named in `outputs` that it left (regular files,
// each up to limits.file_bytes) are copied back into the folder, replacing
// what stood there. Nothing else it writes reaches this side. When the
// sandbox's bwrap is ended from this side (the wall limit, a stop), every
// process inside ends with it. The status is the command's exit status
// (128 + signal when killed, -1 when nothing could start); timed_out tells
// that the wall limit ended it; output holds only what the sandbox itself
// said.
platform::ShellResult run_sandboxed(const std::string& command, const SandboxDir& dir,
                                    std::initializer_list<std::string_view> read_only,
                                    std::initializer_list<std::string_view> outputs, const SandboxLimits& limits);

// One limit for all the sandboxed builds of a tool call: while one of these
// lives, each build may take only what its predecessors left of the
// seconds, so a compiler that hangs costs the call its limit once, not once
// for every build. A build that finds nothing left does not start and
// counts as timed out. A run spends none of it and keeps its own limit. One
// lives at a time, the tool call's: the builds of a helper that the call
// runs (code synthesis) spend the call's seconds. The seconds are counted on
// the clock seam (platform/clock.h); each command's own limit is real time.
struct SandboxTimeBudget {
  SandboxTimeBudget();  // the tool's limit, sandbox_tool_seconds()
  ~SandboxTimeBudget();
  SandboxTimeBudget(const SandboxTimeBudget&) = delete;
  SandboxTimeBudget& operator=(const SandboxTimeBudget&) = delete;

  double left_s;
};

// The one limit of a tool call's sandboxed builds (kBuildLimits' wall time).
double sandbox_tool_seconds();

// False when the living budget has no time left for another build.
bool sandbox_time_left();

// Writes a new file (0644) into the work folder; false when anything stands at
// the path already, a link included, or the write fails.
bool write_new_file(const std::string& path, std::string_view bytes);

// At most max_bytes of a file that a sandboxed command wrote; a link or
// anything but a regular file counts as unreadable.
std::optional<std::string> read_sandbox_file(const std::string& path, std::size_t max_bytes);

// For tests: each command line is handed to the observer as it starts
// (nullptr: none).
void set_sandbox_observer(void (*observer)(const std::string& command));
// For tests: the bubblewrap program to start ("": the installed one).
void set_sandbox_program(std::string path);
// For tests: the tool's limit in seconds (0: kBuildLimits' wall time).
void set_sandbox_tool_seconds(double seconds);

}  // namespace tools
