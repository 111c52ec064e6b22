#pragma once
// The command catalogue of the current game (the catalog text of its game
// memory): every command the game printed, with its usage and description in
// the game's words, the listing that printed it, whether the latest listing of
// that source still offers it, and when it was last seen. It is learned from
// every reply of the game.

#include <cstddef>
#include <string_view>

namespace env {

// Rows above this many make room by archiving every stale row.
inline constexpr std::size_t kCatalogCap = 477;

// Learns from one reply (without chat markup) to the sent command (flattened,
// at most 120 bytes): refreshes and adds the rows of the commands it prints,
// under a source made of its first line (at most 60 bytes), a "#" line among
// the next two (" / " and at most 40 bytes) or else the sent command (" | "
// and at most 40 bytes). A reply that prints no command changes nothing.
void catalog_add(std::string_view reply, std::string_view sent);

// Set found when a row of the table has field 0 equal to the key, and for the
// last two its field 3 equal to "live" or "stale". They never clear it.
void catalog_row_exists(std::string_view table, std::string_view key, bool& found);
void catalog_row_live(std::string_view table, std::string_view key, bool& found);
void catalog_row_stale(std::string_view table, std::string_view key, bool& found);

}  // namespace env
