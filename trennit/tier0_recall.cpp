/*
 * Ranks tier-0 passages against a query and keeps the best two. recall_tier0_banks walks
 * kTier0Banks in order and calls search_bank for each one. search_bank reads a bank's text and
 * index and offers every usable, unpoisoned passage that keeps the laws to one shared BestTwo,
 * scoring it with query_word_score. The winners, cut to kTier0RecallBytes, are then appended to
 * out.
 */
#include "trennit/tier0_recall.h"

#include <array>
#include <optional>
#include <utility>

#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "env/base/word_runs.h"
#include "orlem/vorn3d/tier0_bank.h"
#include "tavrel_gf17/law_keywords.h"

namespace trennit {
namespace {

struct Ranked {
  int64_t score = 0;
  std::string text;
};

struct BestTwo {
  Ranked best;
  Ranked second;

  // The caller scores the whole passage and only the copy that is kept is cut. The comparisons are
  // strict, so an equal score never displaces an earlier passage, and a score of 0 never enters
  // because both ranks start at 0.
  void offer(int64_t score, std::string_view passage) {
    const std::string_view kept = passage.substr(0, kTier0RecallBytes);
    if (score > best.score) {
      second = std::move(best);
      best = Ranked{score, std::string(kept)};
    } else if (score > second.score) {
      second = Ranked{score, std::string(kept)};
    }
  }
};

void search_bank(const std::string& dir, std::string_view bank, std::string_view query, BestTwo& ranks) {
  const std::string stem = dir + "/tier0_" + std::string(bank);
  // This server's index name first, then the agent's.
  const std::array<std::string, 2> index_paths = {stem + ".idx.json", stem + ".dwel.idx.json"};
  const std::optional<orlem::Tier0Bank> tier0 =
      orlem::read_tier0_bank(stem + ".dwel", index_paths, kTier0EntriesPerBank);
  // A bank whose text or index is missing or cannot be read yields no value and is skipped; the
  // other banks are still searched.
  if (!tier0) return;
  for (const orlem::Tier0Entry& entry : tier0->entries) {
    if (entry.poison || !entry.usable) continue;
    const std::string_view passage = tier0->passage(entry);
    if (tavrel::violates_laws(passage)) continue;
    ranks.offer(query_word_score(query, passage), passage);
  }
}

}  // namespace

// Substring search on the folded passage means "law" scores 3 against "lawful". Words are taken
// with a minimum length of 3, so "a to is" scores 0 even against itself.
int64_t query_word_score(std::string_view query, std::string_view passage) {
  int64_t score = 0;
  const std::string folded = base::case_folded(passage);
  for (std::string_view word : base::word_runs(query, 3)) {
    if (folded.find(base::case_folded(word)) != std::string::npos) score += static_cast<int64_t>(word.size());
  }
  return score;
}

int64_t recall_tier0_banks(const std::string& dir, std::string_view query, std::string& out) {
  BestTwo ranks;
  for (const std::string_view bank : kTier0Banks) search_bank(dir, bank, query, ranks);
  if (ranks.best.score > 0) out += ranks.best.text;
  if (ranks.second.score > 0) {
    out += kTier0Separator;
    out += ranks.second.text;
  }
  return ranks.best.score;
}

}  // namespace trennit
