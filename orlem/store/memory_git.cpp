#include "orlem/store/memory_git.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/store/facts.h"
#include "platform/dir_listing.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace orlem {
namespace {

constexpr std::string_view kGitignore = ".orlem.out\n";
constexpr std::size_t kCaptureCap = 1 << 20;
// A hung git must not hold the agent's one thread for ever; a healthy run on a
// small store ends in well under a second.
constexpr double kGitTimeLimitS = 120;
constexpr std::size_t kPathMax = 4095;
// No file the store writes grows past its facts table's cap; a larger one was
// put there from outside, and git would read and compress it whole (minutes
// for some GiB) before the agent could go on.
constexpr std::uint64_t kLargestStagedBytes = kMaxFactsFileBytes;

// Paths the system calls can take: shorter than PATH_MAX and free of NUL.
bool system_path(std::string_view path) {
  return path.size() < kPathMax && path.find('\0') == std::string_view::npos;
}

std::string trim_trailing_blanks(std::string text) {
  while (!text.empty() && base::is_trim_blank(text.back())) text.pop_back();
  return text;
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

// A folder itself, not a link to one.
bool is_real_folder(std::string_view path) {
  struct stat info{};
  return system_path(path) && ::lstat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// git runs only in the folder it was given, never in a link's target: a store
// or skills folder that is a link would have it init, stage everything and
// commit wherever the link points. A skills folder is reached through its
// store ("orlem"), which must then be no link either.
bool is_repository_folder(std::string_view dir) {
  if (!is_real_folder(dir)) return false;
  const std::string parent = platform::path_folder(std::string(dir));
  return !parent.ends_with("/orlem") || is_real_folder(parent);
}

// The output of the command, standard error included, read through a pipe up
// to the cap: nothing is written into the folder, so no FIFO or link planted
// there can hold the run or take its output. A folder that is missing or a
// link runs nothing, as a capture file could not be made there.
std::string capture(std::string_view dir, std::string_view command, std::vector<std::string> environment,
                    std::string input = "") {
  if (!is_repository_folder(dir)) return "";
  platform::ShellOptions options;
  options.input = std::move(input);
  options.time_limit_s = kGitTimeLimitS;
  options.output_cap = kCaptureCap;
  options.merge_stderr = true;
  options.environment = std::move(environment);
  return trim_trailing_blanks(platform::run_shell(std::string(command), options).output);
}

// The git runs of one call: a private, empty configuration folder, which is
// also its home and its (empty) hooks folder, so no settings, ignore or
// attributes file of the user's or another user's is read and no hook or
// file monitor runs; an environment of our own, so no GIT_* variable of the
// agent's can configure git or send its commits into another repository; and
// the fixed start of every command line.
struct GitRuns {
  explicit GitRuns(std::string_view repo) : dir(repo) {
    const std::optional<std::string> quoted_config = platform::shell_quote(config.path);
    const std::optional<std::string> quoted_dir = platform::shell_quote(repo);
    if (config.path.empty() || !quoted_config || !quoted_dir) return;
    start = "git -C " + *quoted_dir + " -c core.hooksPath=" + *quoted_config + " -c core.fsmonitor=false";
    // The repository is the folder's own .git (paths relative to -C), found
    // without a search upwards that could reach a repository around it.
    environment = platform::child_environment(
        {}, {"HOME=" + config.path, "XDG_CONFIG_HOME=" + config.path, "GIT_CONFIG_NOSYSTEM=1",
             "GIT_CONFIG_GLOBAL=/dev/null", "GIT_ATTR_NOSYSTEM=1", "GIT_DIR=.git", "GIT_WORK_TREE=."});
    // Its output is read by machine.
    platform::use_c_locale(environment);
  }
  bool ok() const { return !start.empty(); }
  std::string with_identity(std::string_view subcommand, std::string input = "") const {
    return capture(dir, start + " -c user.name=orlem -c user.email=" + std::string(kMemoryCommitterAddress) + " " +
                            std::string(subcommand),
                   environment, std::move(input));
  }
  std::string plain(std::string_view tail) const { return capture(dir, start + std::string(tail), environment); }

  platform::TempDir config{"git"};
  std::string dir;
  std::string start;
  std::vector<std::string> environment;
};

// The files under dir larger than the store ever writes, relative to dir, in
// byte order. No link is followed and no .git is entered; an inner repository
// is (git stages it as one entry, so leaving out a file there changes nothing
// for this repository, but a folder with a broken .git is staged like any).
std::vector<std::string> oversized_files(const std::string& dir) {
  std::vector<std::string> found;
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    const std::string relative = std::move(folders.back());
    folders.pop_back();
    const std::optional<std::vector<std::string>> names =
        platform::list_directory_sorted(relative.empty() ? dir : dir + "/" + relative);
    if (!names) continue;
    for (const std::string& name : *names) {
      if (name == ".git") continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      const std::string full = dir + "/" + path;
      struct stat info{};
      if (!system_path(full) || ::lstat(full.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(path);
      } else if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kLargestStagedBytes) {
        found.push_back(path);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Everything but the oversized files, each of which is told once. Their
// names go to git on its standard input, each taken literally.
void stage_all(const GitRuns& git, const std::string& dir) {
  const std::vector<std::string> left_out = oversized_files(dir);
  if (left_out.empty()) {
    (void)git.with_identity("add -A");
    return;
  }
  std::string pathspecs(".\0", 2);
  for (const std::string& path : left_out) {
    platform::log_line("memory commit leaves out " + base::log_safe(dir + "/" + path) + ": larger than 64 MiB");
    pathspecs += ":(exclude,literal)" + path;
    pathspecs += '\0';
  }
  (void)git.with_identity("add -A --pathspec-from-file=- --pathspec-file-nul", std::move(pathspecs));
}

}  // namespace

std::string run_captured(std::string_view dir, std::string_view command) {
  return capture(dir, command, platform::child_environment());
}

std::string memory_git_commit(std::string_view dir, std::string_view message) {
  if (!is_repository_folder(dir)) return "";
  const std::string dot_git = std::string(dir) + "/.git";
  struct stat info{};
  const bool has_repository = system_path(dot_git) && ::lstat(dot_git.c_str(), &info) == 0;
  // A .git that is a link or a file ("gitdir: ...") names a repository
  // elsewhere, into which the store's commits must never go.
  if (has_repository && !S_ISDIR(info.st_mode)) {
    platform::log_line("memory commit skipped: " + base::log_safe(dot_git) + " is no repository folder");
    return "";
  }
  const GitRuns git(dir);
  if (!git.ok()) return "";
  if (!has_repository) {
    (void)git.with_identity("init -q");
    (void)platform::write_file(std::string(dir) + "/.gitignore", kGitignore, 0644);
  }
  stage_all(git, std::string(dir));
  // Only echo's output counts: git's exit status, 1 when something is staged.
  if (git.plain(" diff --cached --quiet >/dev/null 2>&1; echo $?") == "1") {
    const std::optional<std::string> quoted = platform::shell_quote(plain_message(message));
    if (quoted) (void)git.with_identity("commit -q -m " + *quoted);
  }
  return git.with_identity("rev-parse --short HEAD");
}

}  // namespace orlem
