#include "orlem/skills/skills_credit.h"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "orlem/skills/skill_records.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_git.h"
#include "platform/output.h"

namespace orlem {
namespace {

int64_t plus_one(int64_t count) { return count == std::numeric_limits<int64_t>::max() ? count : count + 1; }

// Only the deciding row of this skill: another row that happens to share its
// id (ids follow the last row, so hand edits can repeat them) stays as it is.
// Whether the store holds it.
bool retire(const std::string& dir, const Skill& skill) {
  std::vector<Fact> facts = facts_load(dir);
  for (Fact& fact : facts) {
    if (fact.key == skill.key && std::to_string(fact.id) == skill.fact_id) fact.status = "retired";
  }
  return facts_save(dir, facts);
}

}  // namespace

int64_t skills_credit(std::string_view memory_dir, std::string_view keys, bool win) {
  const std::string dir = skills_dir(memory_dir);
  const std::vector<Skill>& skills = collect_skill_records(dir);
  std::set<std::string_view> seen;
  int64_t credited = 0;
  for (std::size_t start = 0; start <= keys.size();) {
    std::size_t end = keys.find('\n', start);
    if (end == std::string_view::npos) end = keys.size();
    const std::string_view key = keys.substr(start, end - start);
    start = end + 1;
    if (key.empty() || !seen.insert(key).second) continue;
    const Skill* found = nullptr;
    for (const Skill& skill : skills) {
      if (skill.key == key) {
        found = &skill;
        break;
      }
    }
    if (!found) continue;
    Skill credit = *found;
    if (win) {
      credit.wins = plus_one(credit.wins);
    } else {
      credit.losses = plus_one(credit.losses);
    }
    // A skill is credited once the store holds its new row or status: a save
    // that failed (its own log line) left the old counts.
    bool stored = false;
    if (credit.losses >= 3 && credit.losses > 2 * static_cast<__int128>(credit.wins)) {
      stored = retire(dir, credit);
      if (stored) platform::log_line("skills: retired " + credit.key);
    } else {
      stored = intake_fact(dir, credit.key, skill_value(credit), "env:critic").has_value();
    }
    if (stored) ++credited;
  }
  if (credited > 0)
    (void)memory_git_commit(dir, "credit " + std::string(win ? "win" : "loss") + " to " + std::to_string(credited) +
                                     " skills");
  return credited;
}

}  // namespace orlem
