#include "tavrel_gf17/gf17_digest.h"

#include <array>
#include <cstdint>

namespace tavrel {
namespace {

// The digest constants, chosen once for both programs; the expected laws root
// (laws_seal.cpp) depends on every one of them, so changing any means a new root.
// P1 is coprime to 34 so that the byte values spread over the digit positions;
// V1, M1 and M2 are non-zero modulo 17 so that every byte reaches a digit and the
// mix is a bijection on the 34 digits (distinct absorbed states, distinct digests).
//
// What the digest cannot see: a byte's position and addend depend only on its
// value modulo 34, so replacing a byte by one 34 (or 68, ...) away ('A' by 'c')
// leaves the digest as it was, and so can a change by 17 at some positions. The
// sealed texts are therefore also pinned by a stronger hash in the unit tests.
constexpr int64_t P1 = 7;
constexpr int64_t P2 = 3;
constexpr int64_t V1 = 5;
constexpr int64_t V2 = 11;
constexpr int64_t V0 = 1;
constexpr int64_t M1 = 3;
constexpr int64_t M2 = 7;
constexpr int64_t M3 = 1;
constexpr std::array<int64_t, 3> mix_addends = {2, 9, 15};  // R1, R2, R3

constexpr int64_t digits = static_cast<int64_t>(gf17_digest_digits);

}  // namespace

Gf17Digest gf17_digest(std::string_view data) {
  std::array<int64_t, gf17_digest_digits> digit{};
  const int64_t n = static_cast<int64_t>(data.size());
  for (int64_t i = 0; i < n; ++i) {
    const int64_t b = static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    const std::size_t p = static_cast<std::size_t>((P1 * b + P2 * i) % digits);
    digit[p] = (digit[p] + V1 * b + V2 * i + V0) % 17;
  }
  for (const int64_t r : mix_addends) {
    for (std::size_t j = 0; j < gf17_digest_digits; ++j) {
      const std::size_t q = j == 0 ? gf17_digest_digits - 1 : j - 1;
      digit[j] = (M1 * digit[j] + M2 * digit[q] + M3 * n + r) % 17;
    }
  }
  Gf17Digest out(gf17_digest_digits, '\0');
  for (std::size_t j = 0; j < gf17_digest_digits; ++j) out[j] = static_cast<char>(digit[j]);
  return out;
}

}  // namespace tavrel
