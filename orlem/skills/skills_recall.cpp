/*
 * Picks up to three skills for a task. The task loses its speaker labels and mentions, becomes a
 * keyword set, and every collected skill is scored once. Each output line then takes the highest
 * positive score left and marks it used.
 */
#include "orlem/skills/skills_recall.h"

#include <vector>

#include "orlem/skills/skill_records.h"
#include "orlem/skills/speaker_labels.h"
#include "orlem/sphere/keywords.h"

namespace orlem {
namespace {

constexpr double kRecallSimilarity = 0.35;
constexpr int kRecallLines = 3;

double recall_score(const Skill& skill, std::string_view context, const std::vector<SphereToken>& tokens) {
  // Skills of context "chat" serve every context; any other skill serves only its own.
  if (skill.context != "chat" && skill.context != context) return -1;
  const double sim = sphere_set_similarity(tokens, skill.keywords);
  if (sim < kRecallSimilarity) return -1;
  const double wins = static_cast<double>(skill.wins);
  // Each win raises the score and each loss lowers it: with similarity 0.6 and no history, 1 × 0.6
  // / 2 = 0.3; with similarity 1 and one loss, 1 / 3.
  return (wins + 1) * sim / (wins + static_cast<double>(skill.losses) + 2);
}

}  // namespace

int64_t skills_recall(std::string_view memory_dir, std::string_view context, std::string_view task,
                      std::string& lines_out, std::string& keys_out) {
  const std::vector<SphereToken> tokens = skill_keywords(strip_speaker_labels(task), true);
  const std::vector<Skill>& skills = collect_skill_records(skills_dir(memory_dir));
  std::vector<double> scores;
  for (const Skill& skill : skills) scores.push_back(recall_score(skill, context, tokens));

  int64_t recalled = 0;
  for (int line = 0; line < kRecallLines; ++line) {
    std::size_t best = skills.size();
    for (std::size_t i = 0; i < skills.size(); ++i) {
      // The strict > keeps the earliest index among equal scores, and skills come newest first, so
      // the newer skill wins a tie.
      if (scores[i] > 0 && (best == skills.size() || scores[i] > scores[best])) best = i;
    }
    if (best == skills.size()) break;
    const Skill& skill = skills[best];
    lines_out += "- [" + skill.topic_word + "] asked: " + skill.asked;
    if (skill.kind == "pitfall") {
      lines_out += " | went wrong: " + skill.went_wrong + " | next time: " + skill.lesson;
    } else {
      lines_out += " | worked: " + skill.lesson;
    }
    lines_out += '\n';
    keys_out += skill.key;
    keys_out += '\n';
    // Marking the pick -1 makes the next pass take the next best.
    scores[best] = -1;
    ++recalled;
  }
  return recalled;
}

}  // namespace orlem
