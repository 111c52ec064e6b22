/*
 * Loads a concept sphere from an npz archive, plus an optional co-occurrence archive, into one
 * process-wide ConceptSphere. sphere_read_members copies the raw members; sphere_build checks them
 * and builds a word-to-node hash table, unit node vectors, sorted tangent pairs and an optional
 * count table. sphere_ready loads lazily on the first call only, and sphere_install replaces the
 * sphere outright. Each load attempt and each install advances a generation counter, so callers
 * can tell that the sphere changed.
 */
#include "orlem/sphere/concept_sphere.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "orlem/sphere/npz_reader.h"
#include "orlem/sphere/proc_environ.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/output.h"

namespace orlem {
namespace {

// Built on first use, so that no order of static initialisation can reach it
// before it exists.
ConceptSphere& process_sphere() {
  // A function-local static, built on the first call.
  static ConceptSphere sphere;
  return sphere;
}

std::uint64_t& generation() {
  static std::uint64_t count = 0;
  return count;
}

// Appended to HOME when NEVO_SPHERE is unset.
constexpr std::string_view kDefaultSphere = "/ai/Vesk-Ai/data/concepts/sphere.npz";

std::uint32_t u32_at(std::string_view bytes, std::size_t index) {
  std::uint32_t value = 0;
  // Little-endian: bytes 01 00 00 00 at the index read as 1.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[index * 4 + i]);
  return value;
}

std::int32_t i32_at(std::string_view bytes, std::size_t index) {
  return static_cast<std::int32_t>(u32_at(bytes, index));
}

std::int64_t i64_at(std::string_view bytes, std::size_t index) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[index * 8 + i]);
  return static_cast<std::int64_t>(value);
}

// Writes (hash, value) into an open-addressing table whose empty slots hold a
// negative value: into the slot of an equal hash, else into the first empty
// one. `occupied` counts the slots holding a value; false when the write would
// leave no empty slot, since a probe for a missing hash would then never end.
template <class Value>
bool table_put(std::vector<std::uint32_t>& hashes, std::vector<Value>& values, std::size_t& occupied,
               std::uint32_t hash, Value value) {
  // Probes wrap through the mask, so they cover every slot only when the table size is a power of
  // two.
  const std::size_t mask = hashes.size() - 1;
  std::size_t slot = hash & mask;
  while (values[slot] >= 0 && hashes[slot] != hash) slot = (slot + 1) & mask;  // ends: an empty slot is left
  const bool was_occupied = values[slot] >= 0;
  const bool now_occupied = value >= 0;
  // One slot always stays empty: in a table of 8 with 7 occupied, a new hash is refused.
  if (!was_occupied && now_occupied && occupied + 1 >= hashes.size()) return false;
  // Overwriting an equal hash leaves the count unchanged, and writing a negative value empties the
  // slot.
  occupied += (now_occupied ? 1 : 0);
  occupied -= (was_occupied ? 1 : 0);
  hashes[slot] = hash;
  values[slot] = value;
  return true;
}

bool build_words(const SphereMembers& members, std::size_t nodes, ConceptSphere& out) {
  const std::size_t words = members.word_hash.size() / 4;
  out.word_slots.assign(kWordSlots, 0);
  out.node_slots.assign(kWordSlots, -1);
  std::size_t occupied = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const std::int32_t node = i32_at(members.word_node, i);
    // A word that points outside the node range fails the whole build.
    if (node < 0 || static_cast<std::size_t>(node) >= nodes) return false;
    if (!table_put(out.word_slots, out.node_slots, occupied, u32_at(members.word_hash, i), node)) return false;
  }
  return true;
}

void build_nodes(const SphereMembers& members, std::size_t nodes, ConceptSphere& out) {
  out.node_x.reserve(nodes);
  out.node_y.reserve(nodes);
  out.node_z.reserve(nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    // load_f32le reads every pattern as a finite number, so len is finite.
    const double x = load_f32le(members.xyz, 12 * i);
    const double y = load_f32le(members.xyz, 12 * i + 4);
    const double z = load_f32le(members.xyz, 12 * i + 8);
    const double len = std::sqrt(x * x + y * y + z * z);
    // A zero vector stays zero instead of being divided by zero.
    const double k = len > 0 ? 1 / len : 0;
    out.node_x.push_back(static_cast<float>(x * k));
    out.node_y.push_back(static_cast<float>(y * k));
    out.node_z.push_back(static_cast<float>(z * k));
  }
  const std::size_t cells = members.cell_id_1024.size() / 4;
  out.node_cell.reserve(cells);
  for (std::size_t i = 0; i < cells; ++i) out.node_cell.push_back(i32_at(members.cell_id_1024, i));
}

bool build_tangents(const SphereMembers& members, std::size_t nodes, ConceptSphere& out) {
  // Source ids take 4 bytes and destinations 6; the shorter member bounds the count.
  const std::size_t count = std::min(members.tangent_src.size() / 4, members.tangent_dst_gf.size() / 6);
  std::vector<std::uint64_t> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t source = i32_at(members.tangent_src, i);
    if (source < 0 || static_cast<std::size_t>(source) >= nodes) return false;
    std::uint32_t destination = 0;
    // Each of the six bytes is one base-17 digit, the sixth the most significant: bytes {2, 1, 0,
    // 0, 0, 0} give 1 × 17 + 2 = 19.
    for (int d = 5; d >= 0; --d) destination = destination * 17 + static_cast<unsigned char>(members.tangent_dst_gf[6 * i + d]);
    // With the source in the high half, sorting the keys orders pairs by source, then by
    // destination.
    keys.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(source)) << 32) | destination);
  }
  std::sort(keys.begin(), keys.end());
  out.tangent_src.reserve(count);
  out.tangent_dst.reserve(count);
  for (std::uint64_t key : keys) {
    out.tangent_src.push_back(static_cast<std::int32_t>(key >> 32));
    out.tangent_dst.push_back(static_cast<std::int32_t>(key & 0xFFFFFFFFu));
  }
  return true;
}

// Counts are optional: a table that would fill up is dropped whole.
void build_counts(const SphereMembers& members, ConceptSphere& out) {
  out.count_slots.assign(kCountSlots, 0);
  out.count_values.assign(kCountSlots, -1);
  // Without co-occurrence members the table stays all empty (values -1).
  if (!members.has_cooc) return;
  const std::size_t count = std::min(members.cooc_word_hash.size() / 4, members.cooc_counts.size() / 8);
  std::size_t occupied = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!table_put(out.count_slots, out.count_values, occupied, u32_at(members.cooc_word_hash, i),
                   i64_at(members.cooc_counts, i))) {
      // A table that would fill is replaced by an empty one, not kept in part.
      out.count_slots.assign(kCountSlots, 0);
      out.count_values.assign(kCountSlots, -1);
      return;
    }
  }
}

// The whole file when it is a regular file no larger than the cap.
std::optional<std::string> read_archive(const std::string& path) {
  // Anything but a plain ok read, including a file over kMaxArchiveBytes, gives nullopt.
  platform::BoundedFile archive = platform::read_file_bounded(path, kMaxArchiveBytes, platform::FileLinks::follow);
  if (archive.status != platform::FileRead::ok) return std::nullopt;
  return std::move(archive.bytes);
}

std::string environ_or_empty(std::string_view name) {
  std::string value;
  proc_environ_get(name, value);
  return value;
}

std::string shortest_decimal(double value) {
  char buffer[64];
  // to_chars without a precision writes the shortest text that reads back as the same double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::uint32_t sphere_word_hash(std::string_view word) {
  std::uint32_t h = 0;
  // Starting from 0, "a" hashes to 97 + 1 = 98; the +1 means a zero byte still changes the hash.
  for (char c : word) h = h * 83492791u + static_cast<unsigned char>(c) + 1u;
  return h;
}

bool sphere_read_members(std::string_view sphere_archive, std::optional<std::string_view> cooc_archive,
                         SphereMembers& members) {
  // Reset first, so a failed read leaves no members of an earlier call.
  members = SphereMembers{};
  const std::pair<const char*, std::string*> wanted[] = {
      {"word_hash.npy", &members.word_hash},       {"word_node.npy", &members.word_node},
      {"xyz.npy", &members.xyz},                   {"cell_id_1024.npy", &members.cell_id_1024},
      {"tangent_src.npy", &members.tangent_src},   {"tangent_dst_gf.npy", &members.tangent_dst_gf},
  };
  for (const auto& [name, payload] : wanted) {
    if (!npz_find_member(sphere_archive, name, *payload)) return false;
  }
  if (cooc_archive) {
    // Both co-occurrence members are needed: when either is missing, has_cooc is false and neither
    // is kept.
    members.has_cooc = npz_find_member(*cooc_archive, "word_hash.npy", members.cooc_word_hash) &&
                       npz_find_member(*cooc_archive, "counts.npy", members.cooc_counts);
    if (!members.has_cooc) {
      members.cooc_word_hash.clear();
      members.cooc_counts.clear();
    }
  }
  return true;
}

bool sphere_build(const SphereMembers& members, ConceptSphere& out) {
  ConceptSphere built;
  // tried survives both success and failure, so sphere_ready will not retry a sphere that failed
  // to build.
  built.tried = out.tried;
  const std::size_t nodes = members.xyz.size() / 12;
  // Word hashes and nodes must pair one to one, every node needs a cell id, and every word and
  // tangent must point at a real node.
  const bool ok = members.word_node.size() / 4 == members.word_hash.size() / 4 &&
                  members.cell_id_1024.size() / 4 >= nodes && build_words(members, nodes, built) &&
                  build_tangents(members, nodes, built);
  if (!ok) {
    out = ConceptSphere{};
    out.tried = built.tried;
    return false;
  }
  build_nodes(members, nodes, built);
  build_counts(members, built);
  built.loaded = true;
  out = std::move(built);
  return true;
}

bool sphere_load() {
  const double started = platform::mono_seconds();
  std::string sphere_path = environ_or_empty("NEVO_SPHERE");
  if (sphere_path.empty()) sphere_path = environ_or_empty("HOME") + std::string(kDefaultSphere);
  std::string cooc_path = environ_or_empty("NEVO_COOC");
  if (cooc_path.empty()) {
    const std::size_t slash = sphere_path.rfind('/');
    // The co-occurrence archive defaults to the sphere's folder: "/x/sphere.npz" gives
    // "/x/cooc_graph.npz", and a path with no slash gives "cooc_graph.npz".
    cooc_path = (slash == std::string::npos ? std::string() : sphere_path.substr(0, slash + 1)) + "cooc_graph.npz";
  }

  const std::optional<std::string> sphere_bytes = read_archive(sphere_path);
  if (!sphere_bytes) return false;
  SphereMembers members;
  {
    const std::optional<std::string> cooc_bytes = read_archive(cooc_path);
    const std::optional<std::string_view> cooc_view =
        cooc_bytes ? std::optional<std::string_view>(*cooc_bytes) : std::nullopt;
    if (!sphere_read_members(*sphere_bytes, cooc_view, members)) return false;
  }
  ConceptSphere built;
  built.tried = true;
  // On failure the process sphere is left as it was.
  if (!sphere_build(members, built)) return false;
  process_sphere() = std::move(built);

  // Counted from the raw members, so duplicate word hashes that shared a table slot are all
  // counted.
  const std::size_t words = members.word_hash.size() / 4;
  const std::size_t nodes = process_sphere().node_x.size();
  const std::size_t tangents = process_sphere().tangent_src.size();
  platform::log_line("sphere: " + std::to_string(words) + " words, " + std::to_string(nodes) + " nodes, " +
                     std::to_string(tangents) + " tangents, " +
                     shortest_decimal(platform::mono_seconds() - started) + " s");
  return true;
}

bool sphere_ready() {
  // tried is set before loading, so only the first call tries; a failed load leaves loaded false
  // for good, and each attempt bumps the generation once.
  if (!process_sphere().tried) {
    process_sphere().tried = true;
    const bool loaded = sphere_load();
    process_sphere().loaded = loaded;
    ++generation();
  }
  return process_sphere().loaded;
}

const ConceptSphere& concept_sphere() { return process_sphere(); }

void sphere_install(ConceptSphere sphere) {
  // Setting tried keeps sphere_ready from loading over an installed sphere.
  process_sphere() = std::move(sphere);
  process_sphere().tried = true;
  ++generation();
}

// Changes on each load attempt and each install.
std::uint64_t sphere_generation() { return generation(); }

}  // namespace orlem
