#pragma once
// The laws seal: proves at start-up that the built-in laws data is unchanged.
// A GF(17) Merkle root over the six sealed texts and a law beacon must equal the
// expected root built into the program, and an installed laws root file must
// hold that same root. Any failure prints one "[TAVREL TAMPER HALT] ..." line on
// standard error and ends the process with status 17.
//
// The programs only read the root and beacon files; laws_seal_tool writes them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tavrel_gf17/gf17_digest.h"

namespace tavrel {

inline constexpr int tamper_exit_status = 17;
inline constexpr std::size_t law_beacon_digits = 8192;
// A beacon file past this is refused unread (one log line) and halts the seal
// as a mismatch: the installed beacon holds 8192 digits.
inline constexpr std::size_t law_beacon_max_bytes = std::size_t{1} << 20;

// The beacon used when no beacon file is usable: 8192 digits from digests of the
// sealed texts joined and a 4-byte big-endian counter.
std::string derive_law_beacon();
std::string derive_law_beacon(std::span<const std::string> texts);

// The root over six texts in leaf order and a beacon (the tree is unbalanced:
// the beacon's leaf joins at the second level).
Gf17Digest laws_merkle_root(std::span<const std::string> texts, std::string_view beacon);
// The root over the built-in texts and the given beacon.
Gf17Digest laws_merkle_root(std::string_view beacon);

// The root built into the program.
Gf17Digest laws_root_expected();

// Returns true when the seal holds; otherwise halts with status 17 and does not
// return. An empty path stands for an absent file.
bool check_laws_seal(const std::string& root_file_path, const std::string& beacon_file_path);

// The comparisons of check_laws_seal once the computed root is known: the two
// roots, then the root file. check_laws_seal runs it on the built-in data;
// tests run it on roots they made.
bool check_seal_roots(std::string_view computed, std::string_view expected,
                      const std::string& root_file_path);

}  // namespace tavrel
