#include "orlem/store/memory_git.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/store/facts.h"
#include "platform/atomic_temp.h"
#include "platform/bounded.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/utf8.h"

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
// A temporary or lock file of git's that has not been written to for this
// long belongs to no git that still runs.
constexpr std::int64_t kStaleGitFileS = 86400;
// The upkeep leaves the cores to the agent and its model server.
constexpr int kUpkeepNiceness = 10;
// How long a commit waits for a branch's lock that another git holds (the
// upkeep's reflog expiry beside it), where git's own default is 0.1 s.
constexpr std::string_view kRefLockWait = " -c core.filesRefLockTimeout=1000 -c core.packedRefsTimeout=1000";
// refs/ and logs/ hold a folder per part of a branch's name.
constexpr int kGitFolderDepth = 16;
// git's reason for a failed commit, in its log line: the first lines say it
// (a lock file's name, a full disk).
constexpr std::size_t kReasonBytes = 300;

// What commits have told in the run, so that a fault they meet at every
// commit until it is mended is told once: the newest this many are kept, and
// one forgotten is told again.
constexpr std::size_t kToldCap = 256;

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

// The run of the command, its output (standard error included) read through a
// pipe up to the cap and without trailing blanks: nothing is written into the
// folder, so no FIFO or link planted there can hold the run or take its
// output. A folder that is missing or a link runs nothing, as a capture file
// could not be made there.
platform::ShellResult capture(std::string_view dir, std::string_view command, std::vector<std::string> environment,
                              std::string input = "", double time_limit_s = kGitTimeLimitS) {
  if (!is_repository_folder(dir)) return {};
  platform::ShellOptions options;
  options.input = std::move(input);
  options.time_limit_s = time_limit_s;
  options.output_cap = kCaptureCap;
  options.merge_stderr = true;
  options.environment = std::move(environment);
  platform::ShellResult run = platform::run_shell(std::string(command), options);
  run.output = trim_trailing_blanks(std::move(run.output));
  return run;
}

// Why a git run failed, for one log line: what git said (control bytes as
// blanks, cut to a bound), else how it ended.
std::string failure_reason(const platform::ShellResult& run) {
  if (run.timed_out) return "git did not end within " + std::to_string(static_cast<int>(kGitTimeLimitS)) + " s";
  if (run.stopped) return "stopped";
  std::string said = base::log_safe(platform::utf8_head(run.output, kReasonBytes));
  if (!said.empty()) return said;
  return "git ended with " + platform::status_text(run.status);
}

// True the first time in the run that a commit tells this fault (its key),
// false after.
bool first_telling(std::string key) {
  static std::vector<std::string> told;
  if (std::find(told.begin(), told.end(), key) != told.end()) return false;
  platform::bounded_add(told, std::move(key), kToldCap);
  return true;
}

// The lock file in git's way, from its words "Unable to create '<path>': File
// exists."; "" for any other failure.
std::string lock_in_the_way(std::string_view said) {
  constexpr std::string_view kOpen = "Unable to create '";
  constexpr std::string_view kExists = "': File exists";
  const std::size_t open = said.find(kOpen);
  if (open == std::string_view::npos) return "";
  const std::size_t path = open + kOpen.size();
  const std::size_t close = said.find(kExists, path);
  return close == std::string_view::npos ? "" : std::string(said.substr(path, close - path));
}

// One line for a failed commit: a lock file in the way once by its path (every
// later commit meets it until it is removed, by hand or by the day's upkeep
// once it is a day old), any other failure once by its folder and reason.
void tell_failed_commit(std::string_view dir, const platform::ShellResult& failed) {
  const std::string reason = failure_reason(failed);
  const std::string lock = lock_in_the_way(failed.output);
  if (!first_telling(lock.empty() ? "failed\n" + std::string(dir) + "\n" + reason : "lock\n" + lock)) return;
  std::string line = "memory commit failed in " + base::log_safe(dir) + ": " + reason;
  if (!lock.empty()) line += "; later commits that meet it are not told";
  platform::log_line(line);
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
    // git's own upkeep (gc --auto) runs only in the upkeep step, within that
    // call, under its limit and its stop: detached, it would run on in a
    // session of its own, past both and past the agent's end.
    isolated = "git -C " + *quoted_dir + " -c core.hooksPath=" + *quoted_config +
               " -c core.fsmonitor=false -c gc.autoDetach=false -c maintenance.autoDetach=false" +
               std::string(kRefLockWait);
    // An ordinary run starts no upkeep: after a commit git would pack a store
    // grown large for minutes before the agent could answer again.
    start = isolated + " -c gc.auto=0 -c maintenance.auto=false";
    // The repository is the folder's own .git (paths relative to -C), found
    // without a search upwards that could reach a repository around it.
    environment = platform::child_environment(
        {}, {"HOME=" + config.path, "XDG_CONFIG_HOME=" + config.path, "GIT_CONFIG_NOSYSTEM=1",
             "GIT_CONFIG_GLOBAL=/dev/null", "GIT_ATTR_NOSYSTEM=1", "GIT_DIR=.git", "GIT_WORK_TREE=."});
    // Its output is read by machine.
    platform::use_c_locale(environment);
  }
  bool ok() const { return !start.empty(); }
  platform::ShellResult with_identity(std::string_view subcommand, std::string input = "") const {
    return capture(dir, start + " -c user.name=orlem -c user.email=" + std::string(kMemoryCommitterAddress) + " " +
                            std::string(subcommand),
                   environment, std::move(input));
  }
  platform::ShellResult plain(std::string_view tail) const {
    return capture(dir, start + std::string(tail), environment);
  }
  // The short hash of the head (unique in the repository); empty when there
  // is none.
  std::string short_head() const {
    const platform::ShellResult run = plain(" rev-parse -q --verify --short HEAD");
    return run.status == 0 ? run.output : "";
  }
  // git's own upkeep, by the thresholds of the repository's own settings.
  std::string upkeep() const { return isolated + " gc --auto --quiet"; }

  platform::TempDir config{"git"};
  std::string dir;
  std::string isolated;  // every run: no settings, hooks or monitor of anyone's
  std::string start;     // an ordinary run: isolated, and no upkeep
  std::vector<std::string> environment;
};

// A folder that holds a .git of any kind: a repository of its own, or what a
// failed init, a copy or a hand left there (an empty .git, one without HEAD,
// a file, a link).
bool holds_repository(const std::string& folder) {
  const std::string dot_git = folder + "/.git";
  struct stat info{};
  return system_path(dot_git) && ::lstat(dot_git.c_str(), &info) == 0;
}

// What a commit of dir leaves out, as paths relative to dir in byte order.
struct LeftOut {
  // Files larger than the store ever writes.
  std::vector<std::string> oversized;
  // Folders that hold a .git. git takes a folder whose .git it can read for
  // an inner repository and stages it as one entry, but it walks into one it
  // cannot read as into any folder and stages every file there, whatever its
  // size: such a folder is left out whole, so what lies in it never enters
  // this history, however its .git was left.
  std::vector<std::string> repositories;
};

// No link is followed, and neither a .git nor a folder that holds one is
// entered.
LeftOut left_out_of(const std::string& dir) {
  LeftOut found;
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
        (holds_repository(full) ? found.repositories : folders).push_back(path);
      } else if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kLargestStagedBytes) {
        found.oversized.push_back(path);
      }
    }
  }
  std::sort(found.oversized.begin(), found.oversized.end());
  std::sort(found.repositories.begin(), found.repositories.end());
  return found;
}

// Everything but the temporary files of atomic rewrites (a writer killed
// mid-rewrite leaves one, which is nobody's file; the start removes it), the
// oversized files, each of which is told once, and the folders that hold a
// .git. The pathspecs go to git on its standard input, each name taken
// literally.
platform::ShellResult stage_all(const GitRuns& git, const std::string& dir) {
  std::string pathspecs(".\0", 2);
  pathspecs += ":(exclude,glob)**/" + std::string(platform::kAtomicTempGlob);
  pathspecs += '\0';
  const LeftOut left_out = left_out_of(dir);
  for (const std::string& path : left_out.oversized) {
    if (!first_telling("oversized\n" + dir + "/" + path)) continue;
    platform::log_line("memory commit leaves out " + base::log_safe(dir + "/" + path) + ": larger than 64 MiB");
  }
  for (const std::vector<std::string>* paths : {&left_out.oversized, &left_out.repositories}) {
    for (const std::string& path : *paths) {
      pathspecs += ":(exclude,literal)" + path;
      pathspecs += '\0';
    }
  }
  return git.with_identity("add -A --pathspec-from-file=- --pathspec-file-nul", std::move(pathspecs));
}

// What a git cut off or killed leaves behind: the temporary files it writes a
// pack and its indexes into before it names them (tmp_pack_*, tmp_idx_*,
// tmp_rev_*, and a repack's .tmp-*), its lock files, and gc's gc.pid. git
// removes the temporary files only in a prune of what is two weeks old, which
// an upkeep that its limit cuts never reaches, and a stale lock never: a
// stale branch lock fails every later commit, a stale packed-refs lock every
// later upkeep.
bool git_leftover(std::string_view folder, std::string_view name) {
  if (name.ends_with(".lock") || (folder.empty() && name == "gc.pid")) return true;
  return folder == "objects/pack" && (name.starts_with("tmp_pack_") || name.starts_with("tmp_idx_") ||
                                      name.starts_with("tmp_rev_") || name.starts_with(".tmp-"));
}

// Removes the leftovers a day old in the folder (relative to .git) and, for
// refs/, logs/ and objects/info, in the folders below it: regular files only,
// each folder opened from the one above it without following a link.
void remove_stale_leftovers(int folder_fd, const std::string& folder, int depth, std::int64_t now_s) {
  const std::optional<std::vector<std::string>> names = platform::list_open_folder(folder_fd);
  if (!names) return;
  const bool walk_down = depth < kGitFolderDepth && (folder.starts_with("refs") || folder.starts_with("logs") ||
                                                     folder.starts_with("objects/info"));
  for (const std::string& name : *names) {
    struct stat info{};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      if (git_leftover(folder, name) && now_s - info.st_mtim.tv_sec > kStaleGitFileS) {
        (void)::unlinkat(folder_fd, name.c_str(), 0);
      }
      continue;
    }
    const std::string below = folder.empty() ? name : folder + "/" + name;
    const bool wanted = walk_down || below == "refs" || below == "logs" || below == "objects" ||
                        below == "objects/pack" || below == "objects/info";
    if (!S_ISDIR(info.st_mode) || !wanted) continue;
    const int below_fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below_fd < 0) continue;
    remove_stale_leftovers(below_fd, below, depth + 1, now_s);
    ::close(below_fd);
  }
}

void remove_stale_git_leftovers(const std::string& dir) {
  const platform::OpenFile git = platform::open_folder(dir + "/.git", platform::FileLinks::refuse);
  if (git.status != platform::FileOpened::ok) return;
  remove_stale_leftovers(git.fd, "", 0, platform::wall_unix_nanos() / 1000000000LL);
}

MemoryUpkeep upkeep_end_of(const platform::ShellResult& run) {
  MemoryUpkeep upkeep;
  upkeep.elapsed_s = run.elapsed_s;
  if (run.timed_out) {
    upkeep.end = UpkeepEnd::cut;
  } else if (run.stopped) {
    upkeep.end = UpkeepEnd::stopped;
  } else if (run.status != 0) {
    upkeep.end = UpkeepEnd::failed;
    upkeep.reason = failure_reason(run);
  } else {
    upkeep.end = UpkeepEnd::done;
  }
  return upkeep;
}

}  // namespace

// The upkeep's git run and its private configuration folder, which must stand
// as long as git runs.
struct MemoryUpkeepRun {
  explicit MemoryUpkeepRun(std::string_view dir) : git(dir) {}
  GitRuns git;
  platform::ShellJob job;
};

MemoryUpkeepJob::MemoryUpkeepJob() = default;
MemoryUpkeepJob::~MemoryUpkeepJob() = default;  // the shell job ends what still runs
MemoryUpkeepJob::MemoryUpkeepJob(MemoryUpkeepJob&&) noexcept = default;
MemoryUpkeepJob& MemoryUpkeepJob::operator=(MemoryUpkeepJob&&) noexcept = default;

std::string run_captured(std::string_view dir, std::string_view command) {
  return capture(dir, command, platform::child_environment()).output;
}

MemoryCommit memory_git_commit(std::string_view dir, std::string_view message) {
  MemoryCommit commit;
  if (!is_repository_folder(dir)) return commit;
  const std::string dot_git = std::string(dir) + "/.git";
  struct stat info{};
  const bool has_repository = system_path(dot_git) && ::lstat(dot_git.c_str(), &info) == 0;
  // A .git that is a link or a file ("gitdir: ...") names a repository
  // elsewhere, into which the store's commits must never go.
  if (has_repository && !S_ISDIR(info.st_mode)) {
    platform::log_line("memory commit skipped: " + base::log_safe(dot_git) + " is no repository folder");
    return commit;
  }
  const GitRuns git(dir);
  if (!git.ok()) return commit;
  // The first step that fails ends the call: what it said is the reason.
  std::optional<platform::ShellResult> failed;
  if (!has_repository) {
    platform::ShellResult init = git.with_identity("init -q");
    (void)platform::write_file(std::string(dir) + "/.gitignore", kGitignore, 0644);
    if (init.status != 0) failed = std::move(init);
  }
  if (!failed) {
    platform::ShellResult staged = stage_all(git, std::string(dir));
    if (staged.status != 0) failed = std::move(staged);
  }
  if (!failed) {
    // git's exit status: 0 when nothing is staged, 1 when something is.
    platform::ShellResult probe = git.plain(" diff --cached --quiet");
    const std::optional<std::string> quoted = platform::shell_quote(plain_message(message));
    if (probe.status == 1 && quoted) {
      // The commit is made only when the head moved, whatever git said.
      const std::string before = git.short_head();
      platform::ShellResult committed = git.with_identity("commit -q -m " + *quoted);
      const std::string after = git.short_head();
      commit.made = !after.empty() && after != before;
      if (commit.made) commit.head = after;
      if (!commit.made && committed.status == 0 && committed.output.empty()) committed.output = "the head did not move";
      if (!commit.made) failed = std::move(committed);
    } else if (probe.status != 0) {
      failed = std::move(probe);
    }
  }
  if (failed) tell_failed_commit(dir, *failed);
  if (!commit.made) commit.head = git.with_identity("rev-parse --short HEAD").output;
  return commit;
}

bool memory_git_upkeep_start(MemoryUpkeepJob& job, std::string_view dir, double time_limit_s) {
  (void)memory_git_upkeep_end(job);
  // Only a repository of the folder's own: the upkeep makes none, and never
  // works in one that a .git link or file names.
  if (!is_repository_folder(dir) || !is_real_folder(std::string(dir) + "/.git")) return false;
  auto run = std::make_unique<MemoryUpkeepRun>(dir);
  if (!run->git.ok()) return false;
  remove_stale_git_leftovers(std::string(dir));
  platform::ShellOptions options;
  options.time_limit_s = time_limit_s;
  options.output_cap = kCaptureCap;
  options.merge_stderr = true;
  options.environment = run->git.environment;
  options.niceness = kUpkeepNiceness;
  if (!platform::shell_job_start(run->job, run->git.upkeep(), options)) return false;
  job.run = std::move(run);
  return true;
}

std::optional<MemoryUpkeep> memory_git_upkeep_look(MemoryUpkeepJob& job) {
  if (!job.run) return std::nullopt;
  std::optional<platform::ShellResult> ended = platform::shell_job_look(job.run->job);
  if (!ended) return std::nullopt;
  job.run.reset();
  ended->output = trim_trailing_blanks(std::move(ended->output));
  return upkeep_end_of(*ended);
}

std::optional<MemoryUpkeep> memory_git_upkeep_end(MemoryUpkeepJob& job) {
  if (!job.run) return std::nullopt;
  std::optional<platform::ShellResult> ended = platform::shell_job_end(job.run->job);
  job.run.reset();
  if (!ended) return std::nullopt;
  ended->output = trim_trailing_blanks(std::move(ended->output));
  return upkeep_end_of(*ended);
}

}  // namespace orlem
