#include "trennit/tier0_recall.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/bounded_file.h"
#include "platform/json.h"
#include "tavrel_gf17/law_keywords.h"

namespace trennit {
namespace {

// Bounds on what one bank may make a turn read: banks beyond them are skipped
// like unreadable ones.
constexpr std::size_t kBankTextCap = std::size_t{64} << 20;
constexpr std::size_t kBankIndexCap = std::size_t{16} << 20;

struct Ranked {
  int64_t score = 0;
  std::string text;
};

struct BestTwo {
  Ranked best;
  Ranked second;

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

platform::BoundedFile read_index(const std::string& dir, std::string_view bank) {
  const std::string stem = dir + "/tier0_" + std::string(bank);
  platform::BoundedFile index = platform::read_file_bounded(stem + ".idx.json", kBankIndexCap);
  if (index.status == platform::FileRead::ok) return index;
  return platform::read_file_bounded(stem + ".dwel.idx.json", kBankIndexCap);
}

bool poisoned(const platform::JsonValue& entry) {
  const platform::JsonValue* meta = platform::json_member_of(entry, "meta", platform::JsonKind::object);
  if (meta == nullptr) return false;
  const platform::JsonValue* poison = platform::json_member_of(*meta, "poison", platform::JsonKind::boolean);
  return poison != nullptr && poison->boolean;
}

// The entry's passage, when its offset and len are integers naming a range
// that lies wholly inside the text.
std::optional<std::string_view> passage_of(const platform::JsonValue& entry, std::string_view text) {
  const std::optional<int64_t> offset = platform::json_int_member(entry, "offset");
  const std::optional<int64_t> len = platform::json_int_member(entry, "len");
  if (!offset || !len || *offset < 0 || *len < 1) return std::nullopt;
  const auto start = static_cast<uint64_t>(*offset);
  const auto length = static_cast<uint64_t>(*len);
  if (start > text.size() || length > text.size() - start) return std::nullopt;
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

void search_bank(const std::string& dir, std::string_view bank, std::string_view query, BestTwo& ranks) {
  const platform::BoundedFile text =
      platform::read_file_bounded(dir + "/tier0_" + std::string(bank) + ".dwel", kBankTextCap);
  if (text.status != platform::FileRead::ok) return;
  const platform::BoundedFile index_text = read_index(dir, bank);
  if (index_text.status != platform::FileRead::ok) return;
  const std::optional<platform::JsonValue> index = platform::json_parse(index_text.bytes);
  if (!index) return;
  const platform::JsonValue* entries = platform::json_member_of(*index, "entries", platform::JsonKind::array);
  if (entries == nullptr) return;
  const std::size_t count = std::min(entries->items.size(), kTier0EntriesPerBank);
  for (std::size_t i = 0; i < count; ++i) {
    const platform::JsonValue& entry = entries->items[i];
    if (entry.kind != platform::JsonKind::object || poisoned(entry)) continue;
    const std::optional<std::string_view> passage = passage_of(entry, text.bytes);
    if (!passage || tavrel::violates_laws(*passage)) continue;
    ranks.offer(query_word_score(query, *passage), *passage);
  }
}

}  // namespace

int64_t query_word_score(std::string_view query, std::string_view passage) {
  int64_t score = 0;
  std::size_t at = 0;
  while (at < query.size()) {
    if (!base::is_word_byte(query[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < query.size() && base::is_word_byte(query[end])) ++end;
    const std::string_view word = query.substr(at, end - at);
    if (word.size() >= 3 && base::contains_ci(passage, word)) score += static_cast<int64_t>(word.size());
    at = end;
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
