#include "tools/sandbox.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tools/workspace.h"

namespace tools {
namespace {

// "nobody": owns nothing, so a sandboxed program under root can write only the
// work folder that is handed to it, and its process limit holds.
constexpr uid_t kSandboxUser = 65534;
constexpr gid_t kSandboxGroup = 65534;

// The sandbox's own /tmp, writable only where its user owns it.
constexpr int64_t kTmpBytes = int64_t{16} << 20;

void (*command_observer)(const std::string&) = nullptr;

std::string& program_override() {
  static std::string path;
  return path;
}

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
void add_read_only(std::vector<std::string>& args, std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return;
  if (path.find('\0') != std::string_view::npos) return;
  const std::string name(path);
  char real[PATH_MAX];
  if (::realpath(name.c_str(), real) == nullptr) return;
  for (std::size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string parent = name.substr(0, slash);
    if (!in_system_folder(parent)) args.insert(args.end(), {"--perms", "0755", "--dir", parent});
  }
  args.insert(args.end(), {"--ro-bind", real, name});
}

std::string limit_arg(std::string_view name, int64_t value) {
  return "--" + std::string(name) + "=" + std::to_string(value);
}

// The whole command line for /bin/sh; "" when an argument cannot be quoted.
std::string sandbox_line(const std::string& command, const SandboxDir& dir,
                         std::initializer_list<std::string_view> read_only, const SandboxLimits& limits) {
  std::vector<std::string> args = {bwrap_program(), "--unshare-net", "--unshare-pid", "--unshare-ipc",
                                   "--unshare-uts", "--unshare-cgroup-try", "--die-with-parent",
                                   "--new-session", "--clearenv", "--setenv", "PATH", "/usr/bin:/bin",
                                   "--setenv", "HOME", dir.path};
  // Without root the sandbox needs a user namespace of its own. Under root it
  // has none: setpriv below makes its programs the real "nobody", whose
  // processes the kernel counts against the limit (root's it never counts).
  if (!running_as_root()) args.push_back("--unshare-user");
  add_system_folders(args);
  args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--size", std::to_string(kTmpBytes), "--tmpfs", "/tmp"});
  for (std::string_view path : read_only) add_read_only(args, path);
  args.insert(args.end(), {"--bind", dir.path, dir.path, "--remount-ro", "/", "--chdir", "/"});
  if (running_as_root()) {
    args.insert(args.end(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(kSandboxUser),
                             "--regid=" + std::to_string(kSandboxGroup), "--clear-groups",
                             "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"});
  }
  args.insert(args.end(), {"/usr/bin/prlimit", limit_arg("cpu", limits.cpu_seconds),
                           limit_arg("as", limits.memory_bytes), limit_arg("fsize", limits.file_bytes),
                           limit_arg("nproc", limits.processes), "--core=0"});
  std::optional<std::string> work = platform::shell_quote(dir.path);
  if (!work) return "";
  args.insert(args.end(), {"/bin/sh", "-c", "cd " + *work + " && " + command});

  std::string line;
  for (const std::string& arg : args) {
    std::optional<std::string> quoted = platform::shell_quote(arg);
    if (!quoted) return "";
    if (!line.empty()) line += ' ';
    line += *quoted;
  }
  return line;
}

platform::ShellResult run_inside(const std::string& command, const SandboxDir& dir,
                                 std::initializer_list<std::string_view> read_only,
                                 const SandboxLimits& limits) {
  if (dir.path.empty()) return {};
  const std::string line = sandbox_line(command, dir, read_only, limits);
  if (line.empty()) return {};
  platform::ShellOptions options;
  options.time_limit_s = limits.wall_seconds;
  options.output_cap = 4096;  // only the sandbox's own complaints come here
  options.merge_stderr = true;
  return platform::run_shell(line, options);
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

}  // namespace

SandboxDir::SandboxDir(std::string_view tag) : path(platform::make_temp_dir(tag)) {
  if (!path.empty() && running_as_root() && ::chown(path.c_str(), kSandboxUser, kSandboxGroup) != 0) {
    platform::remove_tree(path);
    path.clear();
  }
}

SandboxDir::~SandboxDir() {
  if (path.empty() || platform::remove_tree(path)) return;
  // A program may have taken its own rights away from a folder it made.
  if (std::optional<std::string> quoted = platform::shell_quote(path)) {
    platform::run_shell("chmod -R u+rwx " + *quoted);
    platform::remove_tree(path);
  }
}

std::string sandbox_problem(const SandboxDir& dir) {
  if (dir.path.empty()) return "no work folder could be made";
  const platform::ShellResult result = run_inside("true", dir, {}, kRunLimits);
  if (result.status == 0) return "";
  std::string_view said = base::trim_blanks(result.output);
  said = said.substr(0, said.find('\n'));
  if (said.empty()) return "the sandbox (bubblewrap) did not start";
  return std::string(said);
}

platform::ShellResult run_sandboxed(const std::string& command, const SandboxDir& dir,
                                    std::initializer_list<std::string_view> read_only,
                                    const SandboxLimits& limits) {
  if (command_observer) command_observer(command);
  return run_inside(command, dir, read_only, limits);
}

bool write_new_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  return ::close(fd) == 0 && written;
}

std::optional<std::string> read_sandbox_file(const std::string& path, std::size_t max_bytes) {
  return read_unlinked_head(path, max_bytes);
}

void set_sandbox_observer(void (*observer)(const std::string& command)) { command_observer = observer; }

void set_sandbox_program(std::string path) { program_override() = std::move(path); }

}  // namespace tools
