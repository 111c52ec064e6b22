#pragma once
// Reading NumPy archives (.npz: a ZIP file of .npy arrays) held whole in memory.
// Only ZIP local headers are walked, from the start of the archive; the central
// directory is never read. Array headers are skipped, not interpreted: the
// caller knows each member's element type. Every size is checked against the
// bytes present, so a damaged archive gives false, never a read past its end.

#include <cstdint>
#include <string>
#include <string_view>

namespace orlem {

// The largest member that is inflated; a larger declared size refuses the member.
inline constexpr std::uint64_t kMaxMemberBytes = 256u << 20;

// The array payload of the first member named exactly `name` (stored, or raw
// DEFLATE that inflates to exactly the declared size; ZIP64 sizes are read from
// the extra field). payload is emptied first. False when the walk ends before
// the member (anything but a local header, data past the end), the member's
// method is neither stored nor deflated, it does not inflate as declared, or
// its array header is not understood.
bool npz_find_member(std::string_view archive, std::string_view name, std::string& payload);

// Appends the payload of a .npy file (format version 1, 2 or 3) to payload;
// false when the file is too short or of another version.
bool npy_read(std::string_view file, std::string& payload);

// The little-endian IEEE-754 binary32 number at the offset, widened. Every
// exponent is decoded alike, so infinity and NaN patterns read as large finite
// numbers (0x7F800000 as 2^128). An offset without 4 bytes behind it gives 0.
double load_f32le(std::string_view bytes, std::uint64_t offset);

}  // namespace orlem
