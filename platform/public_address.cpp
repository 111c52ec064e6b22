/*
 * Judges whether a socket address is public. An IPv4 address is refused when it falls in any block
 * of a fixed prefix list. An IPv6 address is refused for the unspecified and loopback addresses
 * and the link-local, site-local and unique-local ranges. An IPv4 address mapped into IPv6 is
 * unwrapped and judged as IPv4.
 */
#include "platform/public_address.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace platform {
namespace {

bool in_v4_block(uint32_t address, uint32_t block, int prefix_bits) {
  const uint32_t mask = prefix_bits == 0 ? 0 : ~uint32_t{0} << (32 - prefix_bits);
  return (address & mask) == block;
}

bool is_public_v4(uint32_t address) {
  struct Block {
    uint32_t start;
    int bits;
  };
  // 0.0.0.0/8 and 100.64.0.0/10 are in the list because the first reaches this
  // machine on Linux and the second is a provider's private network.
  constexpr Block kRefused[] = {
      {0x00000000, 8}, {0x7F000000, 8}, {0x0A000000, 8},  {0x64400000, 10},
      {0xAC100000, 12}, {0xC0A80000, 16}, {0xA9FE0000, 16},
  };
  for (const Block& block : kRefused) {
    if (in_v4_block(address, block.start, block.bits)) return false;
  }
  return true;
}

bool is_public_v6(const unsigned char (&bytes)[16]) {
  bool zero_head = true;  // the first 80 bits
  for (int i = 0; i < 10; ++i) zero_head = zero_head && bytes[i] == 0;
  // ::ffff:a.b.c.d. The last four bytes are joined big-endian, which gives the same host-order
  // value that the IPv4 path gets from ntohl.
  if (zero_head && bytes[10] == 0xFF && bytes[11] == 0xFF) {
    const uint32_t v4 = uint32_t{bytes[12]} << 24 | uint32_t{bytes[13]} << 16 | uint32_t{bytes[14]} << 8 | bytes[15];
    return is_public_v4(v4);
  }
  bool zero_but_last = zero_head && bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0 && bytes[13] == 0 &&
                       bytes[14] == 0;
  if (zero_but_last && (bytes[15] == 0 || bytes[15] == 1)) return false;  // :: and ::1
  // fe80::/10 and fec0::/10 split by the top two bits of the second byte: fe80 to febf, and fec0
  // to feff. So fe00::1 falls in neither and stays public.
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return false;       // fe80::/10 link-local
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0) return false;       // fec0::/10 site-local
  if ((bytes[0] & 0xFE) == 0xFC) return false;                           // fc00::/7 unique-local
  return true;
}

}  // namespace

bool is_public_address(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // s_addr is in network order, and the refused blocks are written in host order.
    return is_public_v4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    unsigned char bytes[16];
    // Copied into a plain array because is_public_v6 takes a reference to unsigned char[16].
    for (int i = 0; i < 16; ++i) bytes[i] = v6->sin6_addr.s6_addr[i];
    return is_public_v6(bytes);
  }
  return false;
}

}  // namespace platform
