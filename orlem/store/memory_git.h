#pragma once
// Every automatic change to a persona's memory becomes a commit of a local git
// repository, so that the owner can read what was learned, when and from whom,
// and undo it with ordinary git tools. git runs as an outside program through
// the shell, under a time limit, and never reads the settings of the user who
// runs the agent: each run gets a private, empty configuration folder of its
// own, no system or global configuration and no system attributes, an
// environment of ours (no variable of the agent's, GIT_* included), no hooks
// and no file monitor, and commits as "orlem" with one fixed local address
// into the folder's own .git only. A folder that is a link, or lies in a
// store folder that is one, is never versioned.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orlem {

// The author and committer address of every memory commit.
inline constexpr std::string_view kMemoryCommitterAddress = "orlem@localhost";

// Runs the command in the shell and gives what it wrote on its standard output
// and error (read through a pipe, up to a cap) without trailing blanks (space
// and 0x09 to 0x0D). The exit status is not looked at; a directory that is
// missing or a link (see above), a command that writes nothing or a command
// that cannot be run gives an empty text.
std::string run_captured(std::string_view dir, std::string_view command);

// What one commit call did.
struct MemoryCommit {
  // The short hash of the head: the new commit, the previous head when none
  // was made, or git's or the shell's error text; empty when git did not run.
  std::string head;
  bool made = false;  // a new commit was made: the head moved
};

// Makes dir a repository on first use (with a .gitignore for the capture
// file), stages everything in it but the temporary files of atomic rewrites
// and files larger than 64 MiB (which the store never writes; each is told in
// one log line, once in the run), and commits with the message when something
// is staged. A
// folder below that holds a .git of any kind (its own repository, which
// leaves out its own files when it commits, or what a failed init left) is
// never staged, neither as a folder nor as one entry. It runs none of git's
// upkeep (see memory_git_upkeep), and nothing of git runs once it returns. A
// commit that git could not make (a stale index.lock or branch lock, a full
// disk) is told in one log line with git's reason, and no revision is claimed
// for it; what it would have committed goes into the next commit that is
// made. Each fault is told once in the run, however many later commits meet
// it: a lock file in git's way by its path, any other by its folder and
// reason. Bytes of the message below 0x20 but LF become blanks.
MemoryCommit memory_git_commit(std::string_view dir, std::string_view message);

// How an upkeep ended.
enum class UpkeepEnd {
  not_run,  // no repository of the folder's own there: nothing ran
  done,     // git's upkeep ended, having packed or found nothing worth it
  cut,      // its time limit ended it
  stopped,  // the agent's stop ended it
  failed,   // git failed; `reason` says how
};

struct MemoryUpkeep {
  UpkeepEnd end = UpkeepEnd::not_run;
  std::string reason;     // git's words, cut to a bound, when it failed
  double elapsed_s = 0;   // real time it took
};

// git's own upkeep of one repository (gc --auto: it packs loose objects and
// packs once the repository's own thresholds are passed, and does nothing
// otherwise), which no commit runs. It runs beside the agent's loop at a low
// priority, under its time limit and the stop. Whatever ends it, the history
// stays whole, loose or packed; once a look or the end has given its result,
// no process of it runs. Dropping the job ends it as memory_git_upkeep_end.
struct MemoryUpkeepRun;
struct MemoryUpkeepJob {
  MemoryUpkeepJob();
  ~MemoryUpkeepJob();
  MemoryUpkeepJob(MemoryUpkeepJob&&) noexcept;
  MemoryUpkeepJob& operator=(MemoryUpkeepJob&&) noexcept;
  std::unique_ptr<MemoryUpkeepRun> run;  // nullptr while none runs
};

// Starts the upkeep of dir's repository and returns at once; false when
// nothing was started (no repository of the folder's own there, or git could
// not start). Before it, what a git cut off or killed left behind in the
// repository more than a day ago is removed: its temporary pack files and its
// lock files (a branch's, the index's, packed-refs', the commit graph's) and
// gc.pid, so no stale lock keeps later commits and upkeeps from working. No
// other git of the agent's runs there meanwhile: commits run on the agent's
// one thread, and this is the only git that runs beside it.
bool memory_git_upkeep_start(MemoryUpkeepJob& job, std::string_view dir, double time_limit_s);

// Looks at the upkeep without waiting; its end once it has ended, else
// nullopt (and for a job that holds none).
std::optional<MemoryUpkeep> memory_git_upkeep_look(MemoryUpkeepJob& job);

// Ends the upkeep now (the agent's stop) and gives how it ended; nullopt for
// a job that holds none.
std::optional<MemoryUpkeep> memory_git_upkeep_end(MemoryUpkeepJob& job);

}  // namespace orlem
