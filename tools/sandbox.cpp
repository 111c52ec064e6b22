#include "tools/sandbox.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tools/sandbox_filter.h"
#include "tools/workspace.h"

namespace tools {
namespace {

// "nobody": owns nothing, so a sandboxed program under root can write only the
// work folder that is handed to it, and its process limit holds.
constexpr uid_t kSandboxUser = 65534;
constexpr gid_t kSandboxGroup = 65534;

// A memory folder of the sandbox and its whole share of the host's memory.
// Each file it may hold (a folder and a link are files too) takes kFileShare
// of the share, whatever it holds: more than the kernel keeps for a file
// beside its data, with a name of the longest (about 1.5 KiB; extended
// attributes, which it would keep in the same room, cannot be written
// inside), and the root of the file's tree of pages. Each page of data
// takes kPageShare: the page, and the nodes of that tree that a page far from
// every other takes alone. The pages take the rest, so however a program
// divides the folder between files and pages, side by side or spread apart,
// it takes no more than its share.
struct MemoryFolder {
  int64_t bytes;
  int64_t files;
};

// A node of the page cache's tree (64 places, 584 bytes in the kernel's
// slab), with its share of the slab. A file of at most 1 GiB has a tree of
// three levels, its root and two below it.
constexpr int64_t kTreeNode = 592;
static_assert(std::max(kBuildLimits.file_bytes, kRunLimits.file_bytes) <= int64_t{1} << 30,
              "a larger file has a deeper tree, and its pages take more of it");
constexpr int64_t kFileShare = 2048 + kTreeNode;
// The smallest page: a larger one takes a smaller share of the tree for its
// bytes.
constexpr int64_t kPage = 4096;
constexpr int64_t kPageShare = kPage + 2 * kTreeNode;

// The sandbox's own /tmp and /dev/shm: open to every user inside, as these
// folders are anywhere (sticky, so each keeps its own files).
constexpr MemoryFolder kTmpFolder{int64_t{16} << 20, 512};
constexpr MemoryFolder kWorkFolder{kSandboxWorkBytes, kSandboxWorkFiles};

// The mount options of a memory folder: bwrap's --size sets the bytes alone,
// and a folder without a bound on its files holds as many as half the host's
// memory has pages. The size is given in whole pages, for the kernel would
// round a part of one up.
std::string memory_folder_options(const MemoryFolder& folder, std::string_view mode) {
  const int64_t pages = (folder.bytes - folder.files * kFileShare) / kPageShare;
  return "nosuid,nodev,mode=" + std::string(mode) + ",size=" + std::to_string(pages * kPage) +
         ",nr_inodes=" + std::to_string(folder.files);
}

// Where bwrap's own /tmp stays shown once the sandbox's takes its place, so
// that the tool paths that bwrap showed in it can be shown again.
constexpr std::string_view kOldTmp = "/run/vesk-tmp";

// The terminals the sandbox may open at once. bwrap's own instance of
// /dev/pts takes as many as the host leaves to every instance but its first,
// kernel.pty.max less kernel.pty.reserve (3072 by default), a count of the
// whole host's that other containers open theirs from; the sandbox's own
// instance takes a few, and the next open of /dev/ptmx is "No space left on
// device".
constexpr int kTerminals = 32;

// The table of the mounts that the shell inside (kInsideScript) makes with
// one `mount -a`, one program for all, since each program started there
// lengthens every sandbox's start: bwrap's own /tmp shown again at kOldTmp,
// then the memory folders with their bounds, which bwrap cannot set, the work
// folder's place made in the new /tmp, the terminals' instance of /dev/pts
// with its bound (/dev/ptmx leads there), and /proc/keys and /proc/key-users
// covered, read-only as every mount under /proc: where the programs are the
// agent's own user, they would list the names of that user's keys, and every
// process inside holds the agent's session keyring (the filter keeps it from
// the keys). Nothing in it comes from
// outside the program: the work folder's path is one that SandboxDir made,
// and one with a blank in it gives "".
std::string memory_folder_table(const std::string& work) {
  if (work.find_first_of(" \t\n\\") != std::string::npos) return "";
  const std::string tmp = memory_folder_options(kTmpFolder, "1777");
  return "/tmp " + std::string(kOldTmp) + " none rbind 0 0\n" + "tmpfs /tmp tmpfs " + tmp + " 0 0\n" +
         "tmpfs /dev/shm tmpfs " + tmp + " 0 0\n" + "tmpfs " + work + " tmpfs " +
         memory_folder_options(kWorkFolder, "0755") + ",X-mount.mkdir 0 0\n" +
         "vesk-terminals /dev/pts devpts nosuid,noexec,newinstance,ptmxmode=0666,mode=0620,max=" +
         std::to_string(kTerminals) + " 0 0\n" + "/dev/null /proc/keys none bind,ro,nosuid 0 0\n" +
         "/dev/null /proc/key-users none bind,ro,nosuid 0 0\n";
}
constexpr std::string_view kMountTable = "/run/vesk-mounts";

// The descriptor on which the outer bwrap reads kMountTable's lines.
constexpr std::string_view kMountTableFd = "4";

// POSIX message queues live in kernel memory that no folder holds: all the
// sandbox's together hold no more than the kernel's usual allowance, whatever
// the agent's own limit.
constexpr int64_t kMessageQueueBytes = 800 << 10;

// Queued signals and POSIX timers (each timer holds the signal it will send)
// are kernel memory of a few hundred bytes each that the kernel counts for
// the sandbox's user in its own user namespace: all the sandbox's together
// hold no more than these, whatever the agent's own limit (the default
// grows with the host's memory, to about 96,000 on 24 GiB). Past it
// timer_create and sigqueue answer EAGAIN; a signal below SIGRTMIN is still
// sent.
constexpr int64_t kQueuedSignals = 1024;

// Memory a process locks, whatever the agent's own limit (8 MiB by default,
// none at all in many containers and services): the kernel's older default.
// Locked pages still count in the resident size; what counts in none (a perf
// event's ring, io_uring's, a bpf map's) is refused by the filter.
constexpr int64_t kLockedBytes = 64 << 10;

// A process's stack, whatever the agent's own limit (none at all under some
// services): the kernel's usual one. Its data the call's address space
// bounds alone.
constexpr int64_t kStackBytes = 8 << 20;

// Where the folder of this side is shown inside, read-only, for the copy that
// starts the work folder.
constexpr std::string_view kStagingMount = "/run/vesk-staging";

// The descriptor on which the outer bwrap reads the system-call filter: the
// command line takes it from the standard input, where the filter is written.
constexpr std::string_view kFilterFd = "3";

// What the sandbox may say about itself: bwrap's complaints, a failed copy.
constexpr std::size_t kSaidCap = 4096;

// Ends what the sandbox said and starts the outputs: one line "x SIZE NAME"
// (x: executable, else "-") and the SIZE bytes for each.
constexpr std::string_view kOutputsMarker = "\nvesk-sandbox-outputs\n";

// The shell inside the sandbox, run as its first process, on either road in
// a mount namespace of its own that the sandbox's user namespace owns: "$1"
// is the work folder, "$2" the folder of this side as shown inside, "$3" the
// marker, "$4" the command, "$5" kMountTable, "$6" kOldTmp, "$7" the number
// of names that follow it, the names in /tmp that hold the tool paths that
// bwrap shows there (its folders, or a path itself), and the rest the
// outputs to hand back. With the capabilities that the innermost bwrap
// leaves it for this alone, it mounts the memory folders and shows those
// names again in the new /tmp, read-only still, with whatever is bound
// inside them; a folder that cannot be mounted so stops the sandbox, for
// none runs without its bounds. The command runs with every capability given
// up for good. Its own output goes nowhere (the command lines send what
// matters to files), so the standard output carries only this script's
// words. Once the command has ended, every process it left behind is killed
// (kill -1 from the first process of a process tree reaches all the others),
// so nothing changes the outputs while they are copied out. Files made
// inside, the work folder's copy first, take the usual umask, not the
// agent's.
constexpr std::string_view kInsideScript =
    "umask 022\n"
    "w=$1 i=$2 m=$3 c=$4 t=$5 o=$6 k=$7\n"
    "shift 7\n"
    "mount -n -a -T \"$t\" || exit 125\n"
    "while [ \"$k\" -gt 0 ]; do\n"
    "  if [ -d \"$o/$1\" ]; then\n"
    "    mount -n --rbind -o X-mount.mkdir -- \"$o/$1\" \"/tmp/$1\" || exit 125\n"
    "  else\n"
    "    true > \"/tmp/$1\" && mount -n --bind -- \"$o/$1\" \"/tmp/$1\" || exit 125\n"
    "  fi\n"
    "  shift\n"
    "  k=$((k - 1))\n"
    "done\n"
    "cp -R \"$i\"/. \"$w\" && cd \"$w\" || exit 125\n"
    "/usr/bin/setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all -- /bin/sh -c \"$c\" "
    "</dev/null >/dev/null 2>&1\n"
    "s=$?\n"
    "[ $$ = 1 ] && kill -9 -1 2>/dev/null\n"
    "printf %s \"$m\"\n"
    "for f do\n"
    "  if [ -f \"$f\" ] && [ ! -h \"$f\" ] && n=$(stat -c %s -- \"$f\"); then\n"
    "    x=-\n"
    "    [ -x \"$f\" ] && x=x\n"
    "    printf '%s %s %s\\n' \"$x\" \"$n\" \"$f\"\n"
    "    head -c \"$n\" -- \"$f\"\n"
    "  fi\n"
    "done\n"
    "exit $s\n";

void (*command_observer)(const std::string&) = nullptr;

std::string& program_override() {
  static std::string path;
  return path;
}

double tool_seconds_override = 0;
SandboxTimeBudget* live_budget = nullptr;

std::string bwrap_program() {
  if (!program_override().empty()) return program_override();
  for (const char* path : {"/usr/bin/bwrap", "/bin/bwrap"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "bwrap";
}

bool running_as_root() { return ::geteuid() == 0; }

// The folders a program needs to start: merged-/usr systems have links where
// older ones have folders, and the sandbox repeats whichever stands here.
void add_system_folders(std::vector<std::string>& args) {
  for (const char* path : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat info{};
    if (::lstat(path, &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink(path, target, sizeof target - 1);
      if (n <= 0) continue;
      args.insert(args.end(), {"--symlink", std::string(target, static_cast<std::size_t>(n)), path});
    } else if (S_ISDIR(info.st_mode)) {
      args.insert(args.end(), {"--ro-bind", path, path});
    }
  }
  // Only what the dynamic loader and the standard tools read from /etc.
  args.insert(args.end(), {"--perms", "0755", "--dir", "/etc"});
  for (const char* path : {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives"}) {
    args.insert(args.end(), {"--ro-bind-try", path, path});
  }
}

bool in_system_folder(std::string_view path) {
  for (std::string_view folder : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/proc",
                                  "/dev"}) {
    if (path == folder || (path.starts_with(folder) && path[folder.size()] == '/')) return true;
  }
  return false;
}

// A tool path is shown at the name it is called by, whatever links lead to it.
// The folders above it are made for the sandbox, open to its user.
// True when it is shown.
bool add_read_only(std::vector<std::string>& args, std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  const std::string name(path);
  char real[PATH_MAX];
  if (::realpath(name.c_str(), real) == nullptr) return false;
  for (std::size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string parent = name.substr(0, slash);
    if (!in_system_folder(parent)) args.insert(args.end(), {"--perms", "0755", "--dir", parent});
  }
  args.insert(args.end(), {"--ro-bind", real, name});
  return true;
}

// What the sandbox's first program inside needs to mount its memory folders
// (kInsideScript), given by the bwrap that makes the sandbox's user namespace,
// in which alone they hold.
void add_mount_capabilities(std::vector<std::string>& args) {
  args.insert(args.end(), {"--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP"});
}

std::string limit_arg(std::string_view name, int64_t value) {
  return "--" + std::string(name) + "=" + std::to_string(value);
}

// The sandbox's value of a limit, no higher than the agent's hard limit, past
// which the sandbox's prlimit, which runs unprivileged on either road, would
// fail and no sandbox would start. A lower hard limit bounds the programs as
// much: they could never have had more.
std::string limit_within_hard(std::string_view name, int resource, int64_t value) {
  rlimit own{};
  if (::getrlimit(resource, &own) == 0 && own.rlim_max != RLIM_INFINITY)
    value = std::min(value, static_cast<int64_t>(own.rlim_max));
  return limit_arg(name, value);
}

// The whole command line for /bin/sh; "" when an argument cannot be quoted.
std::string sandbox_line(const std::string& command, const SandboxDir& dir,
                         std::initializer_list<std::string_view> read_only,
                         std::initializer_list<std::string_view> outputs, const SandboxLimits& limits) {
  std::vector<std::string> args = {bwrap_program(), "--unshare-net", "--unshare-pid", "--unshare-ipc",
                                   "--unshare-uts", "--unshare-cgroup-try", "--die-with-parent",
                                   "--new-session", "--seccomp", std::string(kFilterFd), "--clearenv",
                                   "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME", dir.path};
  // Without root the sandbox is a user namespace of its own from the start.
  // Under root it is not: its programs must be the real "nobody", whose
  // processes the kernel counts against the limit (root's it never counts),
  // and a user namespace that root makes would map them to root. So the
  // programs get theirs from a second bwrap that "nobody" starts inside.
  // Under root the first process inside stays bwrap's own, and root: it is
  // its parent-death signal that ends the whole tree inside once this side's
  // bwrap is gone (the kernel ends a process namespace with its first
  // process), and setpriv in its place would lose that signal with the
  // change to "nobody". Without root the first process is the shell of
  // kInsideScript, whose kill -1 must reach all the others.
  if (!running_as_root()) {
    args.insert(args.end(), {"--unshare-user", "--disable-userns", "--as-pid-1"});
    add_mount_capabilities(args);
  }
  add_system_folders(args);
  // The programs' /proc is that of the process namespace they run in, so
  // that a program finds itself there ($$, /proc/self, ps). It is read-only,
  // for the out-of-memory score would be theirs to lower again otherwise:
  // raising it sets no floor unless the writer has CAP_SYS_RESOURCE, which no
  // ordinary user and few roots in containers have. Under root this /proc is
  // the first namespace's, and the second bwrap mounts the programs' own
  // over it and over the one it sets their user namespace up through; every
  // one of them is read-only where the programs run, so that none lies
  // writable under theirs.
  args.insert(args.end(), {"--proc", "/proc", "--remount-ro", "/proc"});
  // /dev is bwrap's memory folder, the size of half the host's memory: it is
  // made read-only (the devices in it still work). /dev/shm, /tmp and the
  // work folder are only places here, where the shell inside mounts the
  // memory folders (kInsideScript).
  args.insert(args.end(), {"--dev", "/dev", "--remount-ro", "/dev", "--dir", "/tmp"});
  // The names in /tmp that hold tool paths; a path spelled with an empty,
  // "." or ".." part there is shown by bwrap alone, and so not in the
  // sandbox's /tmp, rather than have such a name stand for /tmp or more.
  std::vector<std::string> names_in_tmp;
  for (std::string_view path : read_only) {
    if (!add_read_only(args, path) || !path.starts_with("/tmp/")) continue;
    const std::string_view in_tmp = path.substr(5);
    std::string name(in_tmp.substr(0, in_tmp.find('/')));
    if (name.empty() || name == "." || name == "..") continue;
    if (std::find(names_in_tmp.begin(), names_in_tmp.end(), name) == names_in_tmp.end()) {
      names_in_tmp.push_back(std::move(name));
    }
  }
  args.insert(args.end(), {"--perms", "0755", "--dir", "/run", "--ro-bind", dir.path, std::string(kStagingMount),
                           "--dir", std::string(kOldTmp), "--perms", "0644", "--ro-bind-data",
                           std::string(kMountTableFd), std::string(kMountTable), "--dir", dir.path, "--remount-ro",
                           "/", "--chdir", "/"});
  // A user namespace may mount a /proc only where one is already shown
  // whole, with no mount on any of its parts, and under root bwrap covers
  // some of the first one's (/proc/irq, /proc/bus): the first namespace's
  // /proc is mounted again, whole, before the second bwrap starts. That one
  // is writable, for the second bwrap writes the programs' user and group
  // maps through it; in the programs' namespace it is made read-only before
  // theirs covers it.
  if (running_as_root()) {
    args.insert(args.end(), {"/usr/bin/unshare", "--mount", "--mount-proc", "--", "/usr/bin/setpriv",
                             "--reuid=" + std::to_string(kSandboxUser), "--regid=" + std::to_string(kSandboxGroup),
                             "--clear-groups", "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs",
                             bwrap_program(), "--unshare-user", "--disable-userns", "--unshare-pid", "--as-pid-1",
                             "--die-with-parent", "--dev-bind", "/", "/", "--remount-ro", "/proc", "--proc", "/proc",
                             "--remount-ro", "/proc", "--chdir", "/"});
    add_mount_capabilities(args);
    args.emplace_back("--");
  }
  // Beside the call's limits, the sandbox's own on what no folder or score
  // bounds, whatever the agent's: message queues, queued signals, locked
  // memory, no real-time priority and no priority above the one it starts
  // at; and the stack and the data the usual ones, not the agent's. A
  // real-time policy only an agent of that policy hands on, and then a
  // program that holds a processor without a pause ends after as much time
  // as its CPU limit.
  args.insert(args.end(), {"/usr/bin/unshare", "--mount", "--", "/usr/bin/prlimit",
                           limit_within_hard("cpu", RLIMIT_CPU, limits.cpu_seconds),
                           limit_within_hard("as", RLIMIT_AS, limits.memory_bytes),
                           limit_within_hard("fsize", RLIMIT_FSIZE, limits.file_bytes),
                           limit_within_hard("nproc", RLIMIT_NPROC, limits.processes),
                           limit_within_hard("nofile", RLIMIT_NOFILE, limits.open_files),
                           limit_within_hard("msgqueue", RLIMIT_MSGQUEUE, kMessageQueueBytes),
                           limit_within_hard("sigpending", RLIMIT_SIGPENDING, kQueuedSignals),
                           limit_within_hard("memlock", RLIMIT_MEMLOCK, kLockedBytes), "--rtprio=0", "--nice=0",
                           limit_within_hard("stack", RLIMIT_STACK, kStackBytes),
                           limit_within_hard("data", RLIMIT_DATA, limits.memory_bytes),
                           limit_within_hard("rttime", RLIMIT_RTTIME, limits.cpu_seconds * 1000000), "--core=0"});
  args.insert(args.end(), {"/bin/sh", "-c", std::string(kInsideScript), "sandbox", dir.path,
                           std::string(kStagingMount), std::string(kOutputsMarker), command,
                           std::string(kMountTable), std::string(kOldTmp), std::to_string(names_in_tmp.size())});
  args.insert(args.end(), names_in_tmp.begin(), names_in_tmp.end());
  for (std::string_view name : outputs) args.emplace_back(name);

  // The out-of-memory killer takes the sandbox first, bwrap and all: its
  // memory is the model's, the agent's and the model server's are not.
  // Raising the score needs no privilege, and the processes inherit it.
  std::string line = "printf 1000 >/proc/self/oom_score_adj && exec";
  for (const std::string& arg : args) {
    std::optional<std::string> quoted = platform::shell_quote(arg);
    if (!quoted) return "";
    line += ' ';
    line += *quoted;
  }
  // The table comes as a document of the line's own, ended by a word that no
  // line of it starts with.
  const std::string table = memory_folder_table(dir.path);
  if (table.empty()) return "";
  return line + " " + std::string(kFilterFd) + "<&0 </dev/null " + std::string(kMountTableFd) +
         "<<'VESK_MOUNTS_END'\n" + table + "VESK_MOUNTS_END\n";
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file has the mode given, whatever the agent's umask: under root
// "nobody" copies it into the work folder.
bool write_fresh(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, bytes);
  return ::close(fd) == 0 && written;
}

bool is_output(std::string_view name, std::initializer_list<std::string_view> outputs) {
  return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// Writes the outputs that follow the marker into the folder. The stream comes
// from inside: a line that does not parse, a name not asked for or a size past
// the cap ends the reading, and only what came before it is kept.
void take_outputs(std::string_view stream, const SandboxDir& dir, std::initializer_list<std::string_view> outputs,
                  std::size_t cap) {
  while (!stream.empty()) {
    const std::size_t end = stream.find('\n');
    if (end == std::string_view::npos || end > kSaidCap) return;
    const std::string_view head = stream.substr(0, end);
    stream.remove_prefix(end + 1);
    const std::size_t first = head.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view kind = head.substr(0, first);
    const std::optional<int64_t> size = platform::parse_int64(head.substr(first + 1, second - first - 1));
    const std::string_view name = head.substr(second + 1);
    if ((kind != "x" && kind != "-") || !size || *size < 0 || static_cast<uint64_t>(*size) > cap) return;
    const auto bytes = static_cast<std::size_t>(*size);
    if (!is_output(name, outputs) || stream.size() < bytes) return;
    const std::string path = dir.file(name);
    ::unlink(path.c_str());
    write_fresh(path, stream.substr(0, bytes), kind == "x" ? 0755 : 0644);
    stream.remove_prefix(bytes);
  }
}

// What the sandbox said, at most kSaidCap bytes of it.
std::string said_part(std::string_view said) { return std::string(said.substr(0, kSaidCap)); }

double budget_left() { return live_budget == nullptr ? 1e9 : live_budget->left_s; }

void spend(double seconds) {
  if (live_budget != nullptr) live_budget->left_s -= seconds;
}

// All the outputs can hold together: the work folder bounds them.
std::size_t stream_cap(std::size_t outputs, std::size_t cap) {
  const std::size_t files = std::min(outputs * cap, static_cast<std::size_t>(kSandboxWorkBytes));
  return kSaidCap + kOutputsMarker.size() + files + outputs * kSaidCap;
}

platform::ShellResult run_inside(const std::string& command, const SandboxDir& dir,
                                 std::initializer_list<std::string_view> read_only,
                                 std::initializer_list<std::string_view> outputs, const SandboxLimits& limits,
                                 double wall_seconds) {
  if (dir.path.empty()) return {};
  const std::string line = sandbox_line(command, dir, read_only, outputs, limits);
  if (line.empty()) return {};
  std::optional<std::string> filter = sandbox_filter();
  if (!filter) {
    platform::ShellResult no_filter;
    no_filter.output = "the sandbox's system-call filter could not be built";
    return no_filter;
  }
  const std::size_t cap = static_cast<std::size_t>(std::min(limits.file_bytes, kSandboxWorkBytes));
  platform::ShellOptions options;
  options.time_limit_s = wall_seconds;
  options.output_cap = stream_cap(outputs.size(), cap);
  options.merge_stderr = true;
  // Not even bwrap gets the agent's environment: its first process inside
  // would show it to every program there.
  options.environment = {"PATH=/usr/bin:/bin"};
  // The filter goes only to the sandbox: bwrap loads it into the process it
  // starts inside, never into this one.
  options.input = std::move(*filter);
  platform::ShellResult result = platform::run_shell(line, options);
  const std::size_t marker = result.output.find(kOutputsMarker);
  if (marker == std::string::npos) {
    result.output = said_part(result.output);
    return result;
  }
  take_outputs(std::string_view(result.output).substr(marker + kOutputsMarker.size()), dir, outputs, cap);
  result.output = said_part(std::string_view(result.output).substr(0, marker));
  return result;
}

}  // namespace

SandboxDir::SandboxDir(std::string_view tag) : path(platform::make_temp_dir(tag)) {
  // Under root, "nobody" copies the folder's files into the work folder.
  if (!path.empty() && running_as_root() && ::chown(path.c_str(), kSandboxUser, kSandboxGroup) != 0) {
    platform::remove_tree(path);
    path.clear();
  }
}

SandboxDir::~SandboxDir() {
  if (!path.empty()) platform::remove_tree(path);
}

std::string sandbox_problem(const SandboxDir& dir) {
  if (dir.path.empty()) return "no work folder could be made";
  const double started = platform::mono_seconds();
  const platform::ShellResult result = run_inside("true", dir, {}, {}, kRunLimits, kRunLimits.wall_seconds);
  spend(platform::mono_seconds() - started);
  if (result.status == 0) return "";
  std::string_view said = base::trim_blanks(result.output);
  said = said.substr(0, said.find('\n'));
  if (said.empty()) return "the sandbox (bubblewrap) did not start";
  return std::string(said);
}

platform::ShellResult run_sandboxed(const std::string& command, const SandboxDir& dir,
                                    std::initializer_list<std::string_view> read_only,
                                    std::initializer_list<std::string_view> outputs, const SandboxLimits& limits) {
  const double wall_seconds =
      limits.spends_budget ? std::min(limits.wall_seconds, budget_left()) : limits.wall_seconds;
  if (wall_seconds <= 0) {
    platform::ShellResult nothing_left;
    nothing_left.status = 124;  // as if `timeout` had ended it at once
    nothing_left.timed_out = true;
    return nothing_left;
  }
  const double started = platform::mono_seconds();
  if (command_observer) command_observer(command);
  platform::ShellResult result = run_inside(command, dir, read_only, outputs, limits, wall_seconds);
  if (limits.spends_budget) spend(platform::mono_seconds() - started);
  return result;
}

SandboxTimeBudget::SandboxTimeBudget() : left_s(sandbox_tool_seconds()) { live_budget = this; }

SandboxTimeBudget::~SandboxTimeBudget() { live_budget = nullptr; }

double sandbox_tool_seconds() {
  return tool_seconds_override > 0 ? tool_seconds_override : kBuildLimits.wall_seconds;
}

bool sandbox_time_left() { return budget_left() > 0; }

bool write_new_file(const std::string& path, std::string_view bytes) { return write_fresh(path, bytes, 0644); }

std::optional<std::string> read_sandbox_file(const std::string& path, std::size_t max_bytes) {
  return read_workspace_head(path, max_bytes);
}

void set_sandbox_observer(void (*observer)(const std::string& command)) { command_observer = observer; }

void set_sandbox_program(std::string path) { program_override() = std::move(path); }

void set_sandbox_tool_seconds(double seconds) { tool_seconds_override = seconds; }

}  // namespace tools
