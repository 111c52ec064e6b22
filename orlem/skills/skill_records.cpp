/*
 * Reads and builds the rows of the skills store. skills_of turns parsed facts into skills, taking
 * the newest row of each key. collect_skill_records keeps that list in a static cache tied to the
 * facts file's version and the sphere generation, and reuses keywords worked out earlier.
 * compose_skill_value and skill_value build the seven-field stored value.
 */
#include "orlem/skills/skill_records.h"

#include <set>
#include <string_view>
#include <unordered_map>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/keywords.h"
#include "orlem/store/facts.h"
#include "orlem/store/trust_policy.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace orlem {
namespace {

constexpr std::size_t kAskedCap = 200;
constexpr std::size_t kLessonCap = 400;
constexpr std::size_t kWentWrongCap = 240;

// Only the bytes appended by this call are scanned, so separators already in out stay. The field
// is cut before the blanking, so it keeps at most cap bytes.
void append_field(std::string& out, std::string_view field, std::size_t cap) {
  const std::size_t start = out.size();
  out += field.substr(0, cap);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

// Example: "skill.0.misc.fix_the_printer" gives "misc". A key with fewer than two dots gives "",
// and one with no third dot gives everything after its second dot.
std::string third_part(std::string_view key) {
  for (int dots = 0; dots < 2; ++dots) {
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos) return "";
    key.remove_prefix(dot + 1);
  }
  return std::string(key.substr(0, key.find('.')));
}

// The live skills of a fact list, newest first, without their keywords.
std::vector<Skill> skills_of(const std::vector<Fact>& facts) {
  std::vector<Skill> skills;
  // Holds views into the keys of facts, valid while facts lives. A key is marked decided by its
  // newest row even when that row is not live, so a newest row that is not live hides the older
  // live ones.
  std::set<std::string_view> decided;
  for (auto it = facts.rbegin(); it != facts.rend(); ++it) {
    if (it->key.size() < 6 || !it->key.starts_with("skill.")) continue;
    if (!decided.insert(it->key).second || it->status != "live") continue;
    const std::vector<std::string_view> fields = split_at(it->value, '\t');
    // Any other field count is skipped; a four-field value becomes a "how" skill with wins and
    // losses at 0.
    if (fields.size() != 7 && fields.size() != 4) continue;
    Skill skill;
    skill.key = it->key;
    skill.fact_id = std::to_string(it->id);
    skill.context = fields[0];
    skill.asked = fields[1];
    skill.lesson = fields[2];
    skill.went_wrong = fields[3];
    skill.kind = fields.size() == 7 ? std::string(fields[4]) : "how";
    if (fields.size() == 7) {
      // A count that does not parse reads as 0.
      skill.wins = platform::parse_int64(fields[5]).value_or(0);
      skill.losses = platform::parse_int64(fields[6]).value_or(0);
    }
    skill.topic_word = third_part(skill.key);
    skills.push_back(std::move(skill));
  }
  return skills;
}

// The skills of one version of a store's facts.tsv, with their keywords as
// the sphere of that generation gives them.
struct SkillsCopy {
  uint64_t sphere_generation = 0;
  std::vector<Skill> skills;
};

}  // namespace

std::string skills_dir(std::string_view memory_dir) {
  const std::string dir = std::string(memory_dir) + "/skills";
  (void)platform::make_dirs(dir);
  const std::string policy = dir + "/policy.tsv";
  // The copy is made only while the skills store has no policy; an existing one, even a different
  // one, is never replaced.
  if (!platform::file_exists(policy)) {
    // A refused policy is not copied: the skills store then trusts no source.
    const platform::BoundedFile bytes = platform::read_file_bounded(std::string(memory_dir) + "/policy.tsv",
                                                                    orlem::kMaxPolicyBytes);
    if (bytes.status == platform::FileRead::ok) (void)platform::write_file(policy, bytes.bytes, 0644);
  }
  return dir;
}

const std::vector<Skill>& collect_skill_records(const std::string& skills_dir) {
  static platform::KeptFile<SkillsCopy> kept;
  // Taken before refresh, because make below records the current generation in the copy.
  const bool same_sphere = kept.copy.sphere_generation == sphere_generation();
  const auto make = [same_sphere](const platform::BoundedFile& file, SkillsCopy& copy) {
    std::vector<Fact> facts;
    if (file.status == platform::FileRead::ok) facts_parse(file.bytes, facts);
    std::vector<Skill> skills = skills_of(facts);
    // Keywords depend on the asked text and the sphere alone: the ones worked
    // out for the last version are taken again while the sphere is the same.
    std::unordered_map<std::string_view, const std::vector<SphereToken>*> known;
    if (same_sphere) {
      // try_emplace keeps the first skill seen for a repeated asked text; its keywords serve all
      // skills with that text.
      for (const Skill& skill : copy.skills) known.try_emplace(skill.asked, &skill.keywords);
    }
    for (Skill& skill : skills) {
      const auto found = known.find(skill.asked);
      skill.keywords = found != known.end() ? *found->second : skill_keywords(skill.asked, false);
    }
    copy.skills = std::move(skills);
    copy.sphere_generation = sphere_generation();
    return true;
  };
  // The list lives in static storage and is returned by reference, so the next call may replace
  // what a caller still holds.
  kept.refresh(skills_dir + "/facts.tsv", kMaxFactsFileBytes, platform::FileLinks::refuse, make, same_sphere);
  return kept.copy.skills;
}

std::string compose_skill_value(std::string_view context, std::string_view asked, std::string_view lesson,
                                std::string_view went_wrong, std::string_view kind, int64_t wins, int64_t losses) {
  // Example: ("chat", "fix the printer", "old steps", "", "how", 3, 1) gives "chat\tfix the
  // printer\told steps\t\thow\t3\t1". Context and kind are not cut.
  std::string value;
  append_field(value, context, std::string_view::npos);
  value += '\t';
  append_field(value, asked, kAskedCap);
  value += '\t';
  append_field(value, lesson, kLessonCap);
  value += '\t';
  append_field(value, went_wrong, kWentWrongCap);
  value += '\t';
  append_field(value, kind, std::string_view::npos);
  value += '\t';
  value += std::to_string(wins);
  value += '\t';
  value += std::to_string(losses);
  return value;
}

// skill_learn compares this to a newly composed value to spot a patch that changes nothing; both
// pass through the same cuts and blanking.
std::string skill_value(const Skill& skill) {
  return compose_skill_value(skill.context, skill.asked, skill.lesson, skill.went_wrong, skill.kind, skill.wins,
                             skill.losses);
}

}  // namespace orlem
