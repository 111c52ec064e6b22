#pragma once
// The tier-0 bank format, read by the agent's recall tool and by the web chat
// server alike. A bank is a text file (plain bytes, never parsed) and a JSON
// index whose "entries" cut passages out of it by byte ranges:
//   {"entries":[{"offset":<int>,"len":<int>,"meta":{"poison":true}}, ...]}
// Banks are written outside the system; nothing here writes one. How a reader
// names a bank's files and how it scores passages is the reader's own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlem {

// One element of "entries".
struct Tier0Entry {
  // "offset" and "len" are integers (no fraction, no exponent, within 64 bits)
  // naming a non-empty range that lies wholly inside the text.
  bool usable = false;
  // "meta" is an object whose "poison" is the literal true: the passage is
  // withdrawn. Any other value (false, 1, "true") withdraws nothing.
  bool poison = false;
  std::size_t offset = 0;  // the range, when usable
  std::size_t len = 0;
};

struct Tier0Bank {
  std::string text;
  std::vector<Tier0Entry> entries;  // in index order; an element that is no object is unusable

  // The entry's passage; empty for an unusable entry.
  std::string_view passage(const Tier0Entry& entry) const {
    return entry.usable ? std::string_view(text).substr(entry.offset, entry.len) : std::string_view();
  }
};

// Bounds on what one bank may make a call read: a larger file counts as
// unreadable.
inline constexpr std::size_t kTier0TextCap = std::size_t{64} << 20;
inline constexpr std::size_t kTier0IndexCap = std::size_t{16} << 20;

// The bank whose text is text_path and whose index is the first of
// index_paths that can be read, with the first max_entries elements of its
// "entries". Nothing when the text or every index is unreadable, the index is
// no JSON, its root no object, or "entries" missing or no array. When a member
// name occurs twice in one object, the first counts.
std::optional<Tier0Bank> read_tier0_bank(const std::string& text_path, std::span<const std::string> index_paths,
                                         std::size_t max_entries);

}  // namespace orlem
