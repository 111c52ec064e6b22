#include "tavrel_gf17/laws_seal.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/bounded_file.h"
#include "platform/fatal.h"
#include "platform/output.h"
#include "tavrel_gf17/ai_root.h"
#include "tavrel_gf17/sealed_texts.h"

namespace tavrel {
namespace {

// The root of the built-in texts with the derived beacon under the digest
// constants of gf17_digest.cpp. The sealed texts, the constants and these digits
// change only together: `laws_seal_tool root` prints the value to put here, and
// `laws_seal_tool write vesk/a1` then writes the root and beacon files.
constexpr std::array<std::uint8_t, gf17_digest_digits> expected_root = {
    10, 16, 2, 15, 7, 11, 2, 15, 5, 2, 15, 4, 11, 0,  2,  8,  15,
    7,  8,  7, 1,  0, 11, 1, 7,  4, 8, 14, 3, 3,  13, 10, 15, 7,
};

constexpr std::string_view halt_root_length = "[TAVREL TAMPER HALT] invalid GF(17) root length";
constexpr std::string_view halt_root_mismatch = "[TAVREL TAMPER HALT] GF(17) Merkle root mismatch";
constexpr std::string_view halt_root_corrupted = "[TAVREL TAMPER HALT] corrupted _tavrel_root.gf17";
constexpr std::string_view halt_root_altered =
    "[TAVREL TAMPER HALT] _tavrel_root.gf17 altered on disk";

[[noreturn]] void tamper_halt(std::string_view message) {
  platform::flush_output();
  std::fflush(stdout);
  platform::error_line(message);  // flushes standard output again, then the whole line
  platform::flush_output();
  ::_exit(tamper_exit_status);  // at once: no exit handlers run after a failed seal
}

// A beacon file counts when it is a regular file that reads whole and holds at
// least one byte; anything else is no error and the beacon is derived. One
// past its cap cannot hold the installed beacon, so its root could only
// mismatch: the seal halts as it would after reading it whole.
std::string beacon_from(const std::string& path) {
  if (!path.empty()) {
    platform::BoundedFile file = platform::read_file_bounded(path, law_beacon_max_bytes, platform::FileLinks::follow);
    if (file.status == platform::FileRead::too_big) tamper_halt(halt_root_mismatch);
    if (!file.bytes.empty()) return std::move(file.bytes);
  }
  return derive_law_beacon();
}

Gf17Digest node(const Gf17Digest& left, const Gf17Digest& right) {
  return gf17_digest(left + right);
}

std::string counter_bytes(std::uint32_t c) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; ++k)
    out[static_cast<std::size_t>(k)] = static_cast<char>((c >> (24 - 8 * k)) & 0xFF);
  return out;
}

}  // namespace

std::string derive_law_beacon(std::span<const std::string> texts) {
  std::string seed;
  for (const std::string& text : texts) seed.append(text);
  std::string beacon;
  beacon.reserve(law_beacon_digits);
  for (std::uint32_t c = 0; beacon.size() < law_beacon_digits; ++c) {
    const Gf17Digest d = gf17_digest(seed + counter_bytes(c));
    beacon.append(d, 0, std::min(d.size(), law_beacon_digits - beacon.size()));
  }
  return beacon;
}

std::string derive_law_beacon() {
  const std::array<std::string, sealed_text_count> texts = sealed_law_texts();
  return derive_law_beacon(texts);
}

Gf17Digest laws_merkle_root(std::span<const std::string> texts, std::string_view beacon) {
  platform::check(texts.size() == sealed_text_count, "the laws root takes six texts");
  std::array<Gf17Digest, sealed_text_count> leaf;
  for (std::size_t i = 0; i < sealed_text_count; ++i) leaf[i] = gf17_digest(texts[i]);
  const Gf17Digest beacon_leaf = gf17_digest(beacon);
  const Gf17Digest n1 = node(leaf[0], leaf[1]);
  const Gf17Digest n2 = node(leaf[2], leaf[3]);
  const Gf17Digest n3 = node(leaf[4], leaf[5]);
  const Gf17Digest n4 = node(n1, n2);
  const Gf17Digest n5 = node(n3, beacon_leaf);
  return node(n4, n5);
}

Gf17Digest laws_merkle_root(std::string_view beacon) {
  const std::array<std::string, sealed_text_count> texts = sealed_law_texts();
  return laws_merkle_root(texts, beacon);
}

Gf17Digest laws_root_expected() {
  Gf17Digest root;
  for (const std::uint8_t digit : expected_root) root.push_back(static_cast<char>(digit));
  return root;
}

bool check_seal_roots(std::string_view computed, std::string_view expected,
                      const std::string& root_file_path) {
  if (computed.size() != gf17_digest_digits || expected.size() != gf17_digest_digits) {
    tamper_halt(halt_root_length);
  }
  if (computed != expected) tamper_halt(halt_root_mismatch);
  if (names_non_directory(root_file_path)) {
    // One byte more than a root file holds is enough to tell a wrong size; a
    // FIFO or a device there reads as nothing.
    const platform::BoundedFile stored =
        platform::read_file_head(root_file_path, gf17_digest_digits + 1, platform::FileLinks::follow);
    if (stored.bytes.size() != gf17_digest_digits) tamper_halt(halt_root_corrupted);
    if (stored.bytes != expected) tamper_halt(halt_root_altered);
  }
  return true;
}

bool check_laws_seal(const std::string& root_file_path, const std::string& beacon_file_path) {
  const std::string beacon = beacon_from(beacon_file_path);
  return check_seal_roots(laws_merkle_root(beacon), laws_root_expected(), root_file_path);
}

}  // namespace tavrel
