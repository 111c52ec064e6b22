#include "orlem/dream/dream_journal.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "orlem/dream/dream_consolidate.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "orlem/store/store_upkeep.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/output.h"

namespace orlem {
namespace {

constexpr int64_t kStaleAgeS = 604800;  // a week
constexpr int64_t kNanosPerDay = 86400LL * 1000000000LL;
constexpr std::string_view kNothing = "- nothing to consolidate\n";
constexpr std::string_view kFactsNotSaved = "facts.tsv could not be saved: nothing applied\n";

}  // namespace

std::string dream_changes_logged(std::string_view changes) {
  std::size_t shown = 0;
  std::size_t shown_lines = 0;
  while (shown_lines < kDreamLoggedChanges) {
    const std::size_t end = changes.find('\n', shown);
    if (end == std::string_view::npos || end + 1 > kDreamLoggedChangeBytes) break;
    shown = end + 1;
    ++shown_lines;
  }
  if (shown == changes.size()) return std::string(changes);
  const int64_t more = std::count(changes.begin() + static_cast<std::ptrdiff_t>(shown), changes.end(), '\n');
  return std::string(changes.substr(0, shown)) + "... and " + std::to_string(more) +
         (more == 1 ? " more change\n" : " more changes\n");
}

std::string dream_journal(const std::string& dir, int64_t stale_age) {
  std::vector<Fact> facts;
  const bool facts_usable = facts_read(dir, facts);
  const std::string changes = dream_consolidate(facts, stale_age);
  const int64_t n = std::count(changes.begin(), changes.end(), '\n');
  // A change is applied once facts.tsv holds it, and only then. A save that
  // failed (its own log line) left the old statuses, which the next dream
  // finds and changes again: a section or a commit now would call applied
  // what is not, and record it twice.
  if (facts_usable && !facts_save(dir, facts)) return std::string(kFactsNotSaved);
  const std::string date = run_captured(dir, "date '+%Y-%m-%d %H:%M %Z'");
  const std::string lines = n == 0 ? std::string(kNothing) : changes;

  platform::BoundedFile journal = platform::read_file_bounded(dir + "/DREAMS.md", kDreamJournalMaxBytes);
  if (!platform::file_refused(journal.status)) {
    journal.bytes += "## Dream " + date + ": " + std::to_string(n) + (n == 1 ? " change" : " changes") + ", applied\n";
    journal.bytes += lines;
    journal.bytes += '\n';
    (void)platform::write_file_atomic(dir + "/DREAMS.md", journal.bytes, 0644);
  }
  const MemoryCommit commit = memory_git_commit(dir, "dream: " + std::to_string(n) + " changes");

  // A revision is the dream's only when its commit was made: a head that did
  // not move (a failed commit, told in its own line; a .git that names a
  // repository elsewhere, never committed to) is an older change, which the
  // revert hint would undo.
  const std::string logged = n == 0 ? lines : dream_changes_logged(changes);
  if (!commit.made || commit.head.empty()) return logged;
  std::string result = logged + "applied " + commit.head;
  if (n > 0) result += ", revert with: orlem revert <dir> " + commit.head;
  return result + "\n";
}

void maybe_dream(std::string_view persona, double upkeep_limit_s) {
  const std::string dir = memory_dir(persona);
  const std::string stamp_path = dir + "/.dreamed";
  const platform::BoundedFile stamp = platform::read_file_bounded(stamp_path, kDreamStampMaxBytes);
  // A stamp that is there but refused cannot say whether today had its dream,
  // and a FIFO there would hold the write: no dream until it is mended.
  if (platform::file_refused(stamp.status)) return;
  const std::string today = std::to_string(platform::wall_unix_nanos() / kNanosPerDay);
  if (base::trim_blanks(stamp.bytes) == today) return;
  const bool stamped = platform::write_file(stamp_path, today, 0644);
  const std::string result = dream_journal(dir, kStaleAgeS);
  // A stamp that cannot be written lets a dream run at every beat; a store
  // that cannot save its facts (read-only, a full disk) would then say the
  // same at every beat. It is said once a day, so a save that fails again on
  // a later day, after days that saved, is told on that day too.
  static std::map<std::string, std::string> not_saved_told_on;
  if (result != kFactsNotSaved || std::exchange(not_saved_told_on[dir], today) != today) {
    platform::log_line(std::string(persona) + " dream: " + std::string(base::trim_blanks(result)));
  }
  // The stamp is what keeps the upkeep to once a day across starts of the
  // agent: one that could not be written would let every start, and every
  // start of a crashing agent, run it again. The upkeep waits for a day whose
  // stamp is written, and runs beside the loop.
  if (stamped) store_upkeep_start(dir, upkeep_limit_s);
}

}  // namespace orlem
