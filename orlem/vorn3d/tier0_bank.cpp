/*
 * Loads a tier-0 bank in two reads. The text file is read whole under kTier0TextCap, then the
 * first readable index path is read under kTier0IndexCap and parsed as JSON. Each of the first
 * max_entries elements of "entries" becomes a Tier0Entry, checked against the text's byte size.
 * Links are followed for both files. An element that fails a check stays in the list as an
 * unusable entry, so positions keep index order.
 */
#include "orlem/vorn3d/tier0_bank.h"

#include <algorithm>
#include <utility>

#include "platform/bounded_file.h"
#include "platform/json.h"

namespace orlem {
namespace {

// Any status but ok gives nullopt, so a caller cannot tell a missing file from a refused or
// too-big one.
std::optional<std::string> read_capped(const std::string& path, std::size_t cap) {
  platform::BoundedFile file = platform::read_file_bounded(path, cap, platform::FileLinks::follow);
  if (file.status != platform::FileRead::ok) return std::nullopt;
  return std::move(file.bytes);
}

// Starts from a default entry (unusable, not poisoned) and returns at the first failed check.
// Poison is read before the range, so it holds even for a bad range.
Tier0Entry entry_of(const platform::JsonValue& element, std::size_t text_size) {
  Tier0Entry entry;
  if (element.kind != platform::JsonKind::object) return entry;
  if (const platform::JsonValue* meta = platform::json_member_of(element, "meta", platform::JsonKind::object)) {
    const platform::JsonValue* poison = platform::json_member_of(*meta, "poison", platform::JsonKind::boolean);
    entry.poison = poison != nullptr && poison->boolean;
  }
  const std::optional<int64_t> offset = platform::json_int_member(element, "offset");
  const std::optional<int64_t> len = platform::json_int_member(element, "len");
  // A len of at least 1 makes an empty passage unusable. A negative offset is refused here, before
  // the casts to unsigned below.
  if (!offset || !len || *offset < 0 || *len < 1) return entry;
  const auto start = static_cast<uint64_t>(*offset);
  const auto length = static_cast<uint64_t>(*len);
  // Tested as len <= size - offset, so that no sum of huge values can wrap.
  if (start > text_size || length > text_size - start) return entry;
  entry.usable = true;
  entry.offset = static_cast<std::size_t>(start);
  entry.len = static_cast<std::size_t>(length);
  return entry;
}

}  // namespace

std::optional<Tier0Bank> read_tier0_bank(const std::string& text_path, std::span<const std::string> index_paths,
                                         std::size_t max_entries) {
  std::optional<std::string> text = read_capped(text_path, kTier0TextCap);
  if (!text) return std::nullopt;
  std::optional<std::string> index_text;
  for (const std::string& path : index_paths) {
    // Paths are tried in order, and the first successful read wins. Any path that reads as
    // anything but ok falls through to the next.
    if ((index_text = read_capped(path, kTier0IndexCap))) break;
  }
  if (!index_text) return std::nullopt;
  const std::optional<platform::JsonValue> index = platform::json_parse(*index_text);
  if (!index || index->kind != platform::JsonKind::object) return std::nullopt;
  const platform::JsonValue* entries = platform::json_member_of(*index, "entries", platform::JsonKind::array);
  if (entries == nullptr) return std::nullopt;

  Tier0Bank bank;
  bank.text = std::move(*text);
  // Elements past max_entries are dropped without a note. With max_entries 0 the bank has text but
  // no entries.
  const std::size_t count = std::min(entries->items.size(), max_entries);
  bank.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) bank.entries.push_back(entry_of(entries->items[i], bank.text.size()));
  return bank;
}

}  // namespace orlem
