#pragma once
// The GF(17) digest that seals the robot laws: 34 base-17 digits over any byte
// string. It is an integrity check against accidental or careless edits, not a
// cryptographic hash (see gf17_digest.cpp for what it cannot see).

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr std::size_t gf17_digest_digits = 34;

// A digest or root: gf17_digest_digits bytes, each a digit 0..16. Held as bytes
// because the root file holds exactly these bytes and nodes are digests joined.
using Gf17Digest = std::string;

Gf17Digest gf17_digest(std::string_view data);

}  // namespace tavrel
