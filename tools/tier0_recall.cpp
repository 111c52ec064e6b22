/*
 * Finds the one passage across every .dwel bank in a folder that best matches a query's keywords.
 * query_words picks the keywords, and tier0_recall lists the folder and loads each bank with at
 * most 1200 entries. search_bank then scores the bank's entries into one Best shared by all banks,
 * so a later bank or entry replaces it only with a strictly higher score.
 */
#include "tools/tier0_recall.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "env/base/word_runs.h"
#include "orlem/vorn3d/tier0_bank.h"
#include "platform/dir_listing.h"

namespace tools {
namespace {

constexpr std::size_t kMaxQueryWords = 12;
constexpr std::size_t kMinWordBytes = 4;
constexpr std::size_t kEntriesScored = 1200;
constexpr std::size_t kSampleEntries = 200;
constexpr std::size_t kMinHits = 2;
constexpr std::size_t kExcerptBytes = 700;
constexpr std::string_view kBankSuffix = ".dwel";

// The first 12 runs of 4 bytes or more, repeats included.
std::vector<std::string_view> query_words(std::string_view query) {
  std::vector<std::string_view> words = base::word_runs(query, kMinWordBytes);
  if (words.size() > kMaxQueryWords) words.resize(kMaxQueryWords);
  return words;
}

// A score of 0 means nothing has qualified yet; excerpt is only meaningful once score is above 0.
struct Best {
  int64_t score = 0;
  std::string excerpt;
};

void search_bank(const orlem::Tier0Bank& bank, const std::vector<std::string_view>& words, Best& best) {
  // Word statistics come from the first kSampleEntries entries, or all of them in a smaller bank.
  // For a bank of three entries, sample is 3, so any word held by one entry already has 4 x 1 > 3
  // and is ignored.
  const std::size_t sample = std::min(bank.entries.size(), kSampleEntries);
  // Each passage is folded once and searched for every folded word.
  std::vector<std::string> folded_words;
  for (const std::string_view word : words) folded_words.push_back(base::case_folded(word));
  const auto holds = [&folded_words](const std::string& folded, std::size_t w) {
    return folded.find(folded_words[w]) != std::string::npos;
  };
  // Withdrawn entries still count here: they are part of what the bank says.
  std::vector<std::size_t> df(words.size(), 0);
  for (std::size_t i = 0; i < sample; ++i) {
    const orlem::Tier0Entry& entry = bank.entries[i];
    // Unusable entries have no passage to read, so they add nothing to df; poisoned ones are still
    // counted.
    if (!entry.usable) continue;
    const std::string folded = base::case_folded(bank.passage(entry));
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (holds(folded, w)) ++df[w];
    }
  }
  for (const orlem::Tier0Entry& entry : bank.entries) {
    if (entry.poison || !entry.usable) continue;
    const std::string_view passage = bank.passage(entry);
    const std::string folded = base::case_folded(passage);
    int64_t score = 0;
    std::size_t hits = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (4 * df[w] > sample) continue;  // too common in this bank to tell entries apart
      if (!holds(folded, w)) continue;
      // The weight is length times floor(sample / (df + 1)); the +1 keeps df 0 from dividing by
      // zero. For example, a 6-byte word held by 3 of 200 sampled entries weighs 6 x floor(200/4)
      // = 300.
      score += static_cast<int64_t>(words[w].size()) * static_cast<int64_t>(sample / (df[w] + 1));
      ++hits;
    }
    // A query word given twice is a separate index and counts as two hits and twice the weight.
    // The strict comparison keeps the earlier entry on a tie.
    if (hits >= kMinHits && score > best.score) {
      best.score = score;
      // A plain byte cut, which may end inside a multi-byte character.
      best.excerpt.assign(passage.substr(0, kExcerptBytes));
    }
  }
}

}  // namespace

int64_t tier0_recall(const std::string& dir, std::string_view query, std::string& out) {
  const std::vector<std::string_view> words = query_words(query);
  if (words.empty()) return 0;
  const std::optional<std::vector<std::string>> names = platform::list_directory(dir);
  if (!names) return 0;

  Best best;
  for (const std::string& name : *names) {
    // Only names strictly longer than the suffix and ending in it exactly, in lower case, are
    // banks; ".dwel" alone is skipped.
    if (name.size() <= kBankSuffix.size() || !name.ends_with(kBankSuffix)) continue;
    const std::string text_path = dir + "/" + name;
    const std::string stem = name.substr(0, name.size() - kBankSuffix.size());
    // Two index candidates, the bank's own "<name>.dwel.idx.json" first and then
    // "<stem>.idx.json"; the test shows the first wins when both exist.
    const std::array<std::string, 2> index_paths = {text_path + ".idx.json", dir + "/" + stem + ".idx.json"};
    const std::optional<orlem::Tier0Bank> bank = orlem::read_tier0_bank(text_path, index_paths, kEntriesScored);
    if (bank) search_bank(*bank, words, best);
  }
  // When no entry in any bank qualified, out is left untouched and 0 is returned.
  if (best.score <= 0) return 0;
  out += best.excerpt;
  return best.score;
}

}  // namespace tools
