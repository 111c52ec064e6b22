#include "orlem/store/memory_git.h"

#include <unistd.h>

#include <optional>
#include <utility>

#include "env/base/ascii.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace orlem {
namespace {

constexpr std::string_view kCaptureName = ".orlem.out";
constexpr std::string_view kGitignore = ".orlem.out\n";
constexpr std::size_t kCaptureCap = 1 << 20;
// A hung git must not hold the agent's one thread for ever; a healthy run on a
// small store ends in well under a second.
constexpr double kGitTimeLimitS = 120;
constexpr std::size_t kPathMax = 4095;

// Paths the system calls can take: shorter than PATH_MAX and free of NUL.
bool system_path(std::string_view path) {
  return path.size() < kPathMax && path.find('\0') == std::string_view::npos;
}

std::string trim_trailing_blanks(std::string text) {
  while (!text.empty() && base::is_trim_blank(text.back())) text.pop_back();
  return text;
}

// The capture file up to the cap, and only when it is a regular file: a link
// or a FIFO planted at that name reads as empty.
std::string read_capture(const std::string& path) {
  return std::move(platform::read_file_head(path, kCaptureCap, platform::FileLinks::refuse).bytes);
}

// A commit message is one shell argument; control bytes could only garble the
// log, so every one but LF becomes a blank.
std::string plain_message(std::string_view message) {
  std::string out(message);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') c = ' ';
  }
  return out;
}

// The git runs of one call: a private, empty configuration folder (so no
// ignore or attributes file that another user planted is ever read) and the
// fixed start of every command line.
struct GitRuns {
  explicit GitRuns(std::string_view repo) : dir(repo) {
    const std::optional<std::string> quoted_config = platform::shell_quote(config.path);
    const std::optional<std::string> quoted_dir = platform::shell_quote(repo);
    if (config.path.empty() || !quoted_config || !quoted_dir) return;
    start = "XDG_CONFIG_HOME=" + *quoted_config +
            " GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1 git -C " + *quoted_dir;
  }
  bool ok() const { return !start.empty(); }
  std::string with_identity(std::string_view subcommand) const {
    return run_captured(dir, start + " -c user.name=orlem -c user.email=" + std::string(kMemoryCommitterAddress) +
                                 " " + std::string(subcommand));
  }
  std::string plain(std::string_view tail) const { return run_captured(dir, start + std::string(tail)); }

  platform::TempDir config{"git"};
  std::string dir;
  std::string start;
};

}  // namespace

std::string run_captured(std::string_view dir, std::string_view command) {
  const std::string capture = std::string(dir) + "/" + std::string(kCaptureName);
  const std::optional<std::string> quoted = platform::shell_quote(capture);
  if (!quoted) return "";
  platform::ShellOptions options;
  options.time_limit_s = kGitTimeLimitS;
  (void)platform::run_shell(std::string(command) + " > " + *quoted + " 2>&1", options);
  if (!system_path(capture)) return "";
  std::string text = read_capture(capture);
  ::unlink(capture.c_str());
  return trim_trailing_blanks(std::move(text));
}

std::string memory_git_command(std::string_view dir, std::string_view subcommand) {
  const GitRuns git(dir);
  return git.ok() ? git.with_identity(subcommand) : "";
}

std::string memory_git_commit(std::string_view dir, std::string_view message) {
  const GitRuns git(dir);
  if (!git.ok()) return "";
  const std::string dot_git = std::string(dir) + "/.git";
  if (!system_path(dot_git) || !platform::is_directory(dot_git)) {
    (void)git.with_identity("init -q");
    (void)platform::write_file(std::string(dir) + "/.gitignore", kGitignore, 0644);
  }
  (void)git.with_identity("add -A");
  // The capture holds only echo's output: git's exit status, 1 when something is staged.
  if (git.plain(" diff --cached --quiet; echo $?") == "1") {
    const std::optional<std::string> quoted = platform::shell_quote(plain_message(message));
    if (quoted) (void)git.with_identity("commit -q -m " + *quoted);
  }
  return git.with_identity("rev-parse --short HEAD");
}

}  // namespace orlem
