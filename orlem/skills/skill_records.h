#pragma once
// The skills store: what the agent learned from graded turns, kept as facts of
// a store of its own, <memory dir>/skills (facts.tsv, its own policy.tsv and
// its own git history). A skill's value is seven TAB-joined fields: context,
// asked, lesson, went_wrong, kind ("how" or "pitfall"), wins and losses; an
// older four-field value (context, asked, lesson, went_wrong) reads as a "how"
// skill without wins or losses. A change to a skill is a newer row of its key,
// and the newest row decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orlem/sphere/sphere_lookup.h"

namespace orlem {

struct Skill {
  std::string key;      // "skill.<topic>.[pit_]<slug>"
  std::string fact_id;  // the id of the row that decides, in decimal
  std::string context;
  std::string asked;
  std::string lesson;
  std::string went_wrong;
  std::string kind;
  int64_t wins = 0;
  int64_t losses = 0;
  std::string topic_word;  // the key's third "."-separated part; empty without one
  std::vector<SphereToken> keywords;  // of asked, without cutoffs
};

// "<memory_dir>/skills", made when missing (parents too). A store without a
// policy gets a copy of the memory store's policy.tsv when that can be read
// (a regular file within kMaxPolicyBytes).
std::string skills_dir(std::string_view memory_dir);

// The live skills, newest first: per key the newest row decides, and only a
// live row with a value of seven or four fields makes a skill. Kept while the
// store's facts.tsv stays the same version (platform/bounded_file.h), so the
// list is valid until the next call.
const std::vector<Skill>& collect_skill_records(const std::string& skills_dir);

// The stored value: asked cut to 200 bytes, lesson to 400 and went_wrong to
// 240 (plain byte cuts). TAB, CR and LF inside a field become blanks, so that
// the value always splits back into its fields.
std::string compose_skill_value(std::string_view context, std::string_view asked, std::string_view lesson,
                                std::string_view went_wrong, std::string_view kind, int64_t wins, int64_t losses);

// The skill's own value, as compose_skill_value makes it.
std::string skill_value(const Skill& skill);

}  // namespace orlem
