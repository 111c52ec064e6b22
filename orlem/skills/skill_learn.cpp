/*
 * Turns one graded task and its lesson into a skill row. It strips speaker labels from the task,
 * finds its keywords, and looks in the cached skill list for the newest live skill of the same
 * context and kind that is close enough to patch. A patch reuses the matched key and its wins and
 * losses; otherwise a key is built from the keywords' topic and a slug of the asked text. The row
 * is then written through intake_fact and committed.
 */
#include "orlem/skills/skill_learn.h"

#include <vector>

#include "env/base/ascii.h"
#include "orlem/skills/skill_records.h"
#include "orlem/skills/speaker_labels.h"
#include "orlem/sphere/keywords.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_git.h"
#include "platform/output.h"

namespace orlem {
namespace {

constexpr double kPatchSimilarity = 0.7;
constexpr std::size_t kSlugSource = 40;

// Lower-case letters and digits kept; every run of other bytes one "_".
std::string task_slug(std::string_view asked) {
  std::string slug;
  bool in_run = false;
  for (char c : asked.substr(0, kSlugSource)) {
    const char lower = base::lower_ascii(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      slug += lower;
      in_run = false;
    } else if (!in_run) {
      slug += '_';
      in_run = true;
    }
  }
  return slug;
}

}  // namespace

bool skill_learn(std::string_view memory_dir, std::string_view context, std::string_view task,
                 std::string_view lesson, std::string_view went_wrong, std::string_view source,
                 std::string_view kind, std::string& keys_out) {
  const std::string asked = strip_speaker_labels(task);
  if (lesson.empty()) return false;
  const std::vector<SphereToken> tokens = skill_keywords(asked, true);
  if (tokens.empty()) return false;
  const std::string dir = skills_dir(memory_dir);
  // The list is newest first, so the first hit below is the newest close skill. match points into
  // this cached list and is read only before intake_fact may change the store.
  const std::vector<Skill>& skills = collect_skill_records(dir);

  const Skill* match = nullptr;
  for (const Skill& skill : skills) {
    if (skill.context == context && skill.kind == kind &&
        sphere_set_similarity(tokens, skill.keywords) >= kPatchSimilarity) {
      match = &skill;
      break;
    }
  }
  std::string key;
  if (match) {
    key = match->key;
  } else {
    key = "skill.";
    sphere_topic(tokens, key);
    key += '.';
    if (kind == "pitfall") key += "pit_";
    key += task_slug(asked);
  }
  // The key is reported even when the call returns false below for a patch that changes nothing.
  keys_out += key;
  keys_out += '\n';

  const std::string value = compose_skill_value(context, asked, lesson, went_wrong, kind, match ? match->wins : 0,
                                                match ? match->losses : 0);
  // An identical value means there is nothing to learn; this keeps the same lesson, learned twice,
  // to one row.
  if (match && value == skill_value(*match)) return false;
  if (!intake_fact(dir, key, value, source)) return false;  // not kept: the failed write has its line
  (void)memory_git_commit(dir, "skill " + key + " from " + std::string(source));
  platform::log_line("skills: " + std::string(match ? "patched " : "learned ") + std::string(kind) + " " + key);
  return true;
}

}  // namespace orlem
