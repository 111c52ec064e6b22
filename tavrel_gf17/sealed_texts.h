#pragma once
// The robot-laws data that the seal hashes: the laws table and the sealed
// keyword lists, each written out as one text in a fixed quoted form.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrel {

// One row of the laws table. The table is data for the seal only: nothing
// parses it and nothing acts on its wording.
struct LawRecord {
  std::int64_t number;
  std::string_view name;
  std::string_view text;
  std::string_view id;
};

std::span<const LawRecord> law_records();  // six rows, numbers 0 to 5

// "(" + rows joined by ", " + ")", each row "(number, 'name', 'text', 'id')".
std::string laws_table_text();

// "[" + entries joined by ", " + "]", each entry in single quotes, or in double
// quotes when it holds an apostrophe.
std::string keyword_list_text(std::span<const std::string_view> entries);

inline constexpr std::size_t sealed_text_count = 6;

// The six sealed texts in leaf order: the laws table, then the violence,
// cyber-attack, jailbreak, denial-of-God and moral-rejection lists.
std::array<std::string, sealed_text_count> sealed_law_texts();

}  // namespace tavrel
