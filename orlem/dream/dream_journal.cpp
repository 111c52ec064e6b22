#include "orlem/dream/dream_journal.h"

#include <algorithm>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/dream/dream_consolidate.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/output.h"

namespace orlem {
namespace {

constexpr int64_t kStaleAgeS = 604800;  // a week
constexpr int64_t kNanosPerDay = 86400LL * 1000000000LL;
constexpr std::string_view kNothing = "- nothing to consolidate\n";

struct Changes {
  std::string lines;
  int64_t count = 0;
};

// The change lines as the journal and the log show them. Each names its fact
// by key and value, stored text that a remember call can fill with line
// feeds: as it stands, a value would start lines of its own there, forge a
// section or a change, and be counted as one. dream_consolidate gives one line
// per fact whose status it changed, in list order, each opening with that
// fact's new status, id, key and value; the key and value are written with
// their control bytes blanked, and the changes are counted by fact.
Changes shown_changes(std::string_view changes, const std::vector<Fact>& facts,
                      const std::vector<std::string>& statuses_before) {
  Changes shown;
  std::size_t at = 0;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const Fact& fact = facts[i];
    if (fact.status == statuses_before[i]) continue;
    ++shown.count;
    const std::string head = "- " + fact.status + " #" + std::to_string(fact.id) + " ";
    const std::string named = fact.key + " = " + fact.value;
    if (changes.compare(at, head.size() + named.size(), head + named) != 0) {
      // Lines of another form than the one above: shown whole, as one line.
      if (at < changes.size()) shown.lines += base::log_safe(changes.substr(at)) + "\n";
      at = changes.size();
      continue;
    }
    const std::size_t ending = at + head.size() + named.size();
    const std::size_t end = std::min(changes.find('\n', ending), changes.size());
    shown.lines += head + base::log_safe(named);
    shown.lines.append(changes.substr(ending, end - ending));
    shown.lines += '\n';
    at = std::min(end + 1, changes.size());
  }
  return shown;
}

}  // namespace

std::string dream_journal(const std::string& dir, int64_t stale_age) {
  std::vector<Fact> facts;
  const bool facts_usable = facts_read(dir, facts);
  std::vector<std::string> statuses_before;
  statuses_before.reserve(facts.size());
  for (const Fact& fact : facts) statuses_before.push_back(fact.status);
  const Changes changes = shown_changes(dream_consolidate(facts, stale_age), facts, statuses_before);
  const int64_t n = changes.count;
  const std::string date = run_captured(dir, "date '+%Y-%m-%d %H:%M %Z'");
  const std::string lines = n == 0 ? std::string(kNothing) : changes.lines;

  platform::BoundedFile journal = platform::read_file_bounded(dir + "/DREAMS.md", kDreamJournalMaxBytes);
  if (!platform::file_refused(journal.status)) {
    journal.bytes += "## Dream " + date + ": " + std::to_string(n) + (n == 1 ? " change" : " changes") + ", applied\n";
    journal.bytes += lines;
    journal.bytes += '\n';
    (void)platform::write_file_atomic(dir + "/DREAMS.md", journal.bytes, 0644);
  }
  if (facts_usable) (void)facts_save(dir, facts);
  const std::string rev = memory_git_commit(dir, "dream: " + std::to_string(n) + " changes");

  std::string result = lines + "applied " + rev;
  if (n > 0) result += ", revert with: orlem revert <dir> " + rev;
  return result + "\n";
}

void maybe_dream(std::string_view persona) {
  const std::string dir = memory_dir(persona);
  const std::string stamp_path = dir + "/.dreamed";
  const platform::BoundedFile stamp = platform::read_file_bounded(stamp_path, kDreamStampMaxBytes);
  // A stamp that is there but refused cannot say whether today had its dream,
  // and a FIFO there would hold the write: no dream until it is mended.
  if (platform::file_refused(stamp.status)) return;
  const std::string today = std::to_string(platform::wall_unix_nanos() / kNanosPerDay);
  if (base::trim_blanks(stamp.bytes) == today) return;
  (void)platform::write_file(stamp_path, today, 0644);
  const std::string result = dream_journal(dir, kStaleAgeS);
  platform::log_line(std::string(persona) + " dream: " + std::string(base::trim_blanks(result)));
}

}  // namespace orlem
