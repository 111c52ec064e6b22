/*
 * Works over 72-byte gray thumbnails. It computes a 64-bit difference hash, the mean brightness
 * change of the display rows and of the view rows, and the Hamming distance between two hashes.
 * hash_distance parses each hash back digit by digit and treats any malformed text as maximally
 * far (64).
 */
#include "env/gui/frame_compare.h"

#include <bit>
#include <cstdlib>

namespace env {

namespace {

// This is the stride from one row to the next. Each row has 9 pixels but yields only 8 bits, one
// per adjacent pair.
constexpr std::size_t kRowPixels = 9;
constexpr std::size_t kHashDigits = 16;

// Reading bytes as unsigned char makes values above 127 compare as brighter instead of negative.
unsigned pixel(std::string_view thumb, std::size_t index) { return static_cast<unsigned char>(thumb[index]); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string gui_frame_hash(std::string_view thumb) {
  if (thumb.size() < kThumbBytes) return "";
  static constexpr char digits[] = "0123456789abcdef";
  std::string hash;
  for (std::size_t row = 0; row < 8; ++row) {
    for (std::size_t half = 0; half < 2; ++half) {
      unsigned digit = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        // Columns 0-3 form a row's first hex digit and columns 4-7 its second. Column 8 is only
        // ever read as the right neighbour at+1.
        const std::size_t at = row * kRowPixels + half * 4 + i;
        digit = digit << 1 | (pixel(thumb, at) > pixel(thumb, at + 1) ? 1u : 0u);
      }
      hash += digits[digit];
    }
  }
  return hash;
}

bool frame_region_diff(std::string_view prev_thumb, std::string_view cur_thumb, int64_t& hud_d, int64_t& view_d) {
  if (prev_thumb.size() < kThumbBytes || cur_thumb.size() < kThumbBytes) {
    hud_d = 255;
    view_d = 255;
    return false;
  }
  int64_t hud = 0;
  int64_t view = 0;
  for (std::size_t i = 0; i < kThumbBytes; ++i) {
    const int64_t d = std::abs(static_cast<int64_t>(pixel(cur_thumb, i)) - static_cast<int64_t>(pixel(prev_thumb, i)));
    // The view rows 2 to 6 are indices 18 to 62, which is 45 pixels. The other 27 indices are
    // display rows, which is why the sums below are divided by 27 and 45.
    const bool in_view = i >= 2 * kRowPixels && i < 7 * kRowPixels;
    (in_view ? view : hud) += d;
  }
  hud_d = hud / 27;
  view_d = view / 45;
  return true;
}

int64_t hash_distance(std::string_view hash_a, std::string_view hash_b) {
  // 64 means every bit differs, so a malformed hash never looks close to anything.
  if (hash_a.size() != kHashDigits || hash_b.size() != kHashDigits) return 64;
  int64_t distance = 0;
  for (std::size_t i = 0; i < kHashDigits; ++i) {
    const int a = hex_value(hash_a[i]);
    const int b = hex_value(hash_b[i]);
    if (a < 0 || b < 0) return 64;
    distance += std::popcount(static_cast<unsigned>(a ^ b));
  }
  return distance;
}

}  // namespace env
