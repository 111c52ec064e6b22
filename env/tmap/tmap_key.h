#pragma once
// The normalised key under which the thought map files a text: case and spacing
// never make two situations differ, and with digit folding neither do numbers.

#include <cstddef>
#include <string>
#include <string_view>

namespace env {

inline constexpr std::size_t kTmapKeyBytes = 120;

// Appends the key of the text to out (out is not cleared): every run of bytes
// at or below 0x20 becomes one blank between words and vanishes at both ends,
// A-Z are lowered, and with fold_digits every run of 0-9 becomes one "#". The
// key is cut to 120 bytes (a plain byte cut) and one blank ending the cut part
// is dropped.
void tmap_key(std::string_view text, bool fold_digits, std::string& out);

}  // namespace env
