#pragma once
// The concept sphere: words placed on the unit sphere, read once per process
// from two NumPy archives made outside both programs. The sphere archive
// (NEVO_SPHERE, else $HOME/ai/Vesk-Ai/data/concepts/sphere.npz) holds word
// hashes, the node of each word, a position and a cell per node, and tangents
// from nodes to cells; the co-occurrence archive (NEVO_COOC, else
// cooc_graph.npz beside the sphere archive) holds a count per word hash. Both
// paths come from the environment the process was started with.
//
// An archive that would let a lookup read out of range or probe a full table
// (node ids or tangent sources outside the nodes, fewer cells than nodes, more
// distinct hashes than a table can hold) is refused: the sphere is then absent,
// exactly as when the archive is missing. A co-occurrence archive that would
// fill its table is dropped and every count is 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlem {

inline constexpr std::size_t kWordSlots = 1u << 19;   // word table; a hash starts at h & (kWordSlots - 1)
inline constexpr std::size_t kCountSlots = 1u << 18;  // co-occurrence table
// An archive over this, or a path that is no regular file, is refused with one
// log line and counts as unreadable.
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{1} << 30;

struct ConceptSphere {
  bool tried = false;   // the load has been attempted; it never runs twice
  bool loaded = false;  // its result
  // Open addressing with linear probing, wrapping at the end.
  std::vector<std::uint32_t> word_slots;  // word hash per slot
  std::vector<std::int32_t> node_slots;   // node per slot; -1 marks an empty slot
  // Unit vector per node (the zero vector for a zero position).
  std::vector<float> node_x, node_y, node_z;
  std::vector<std::int32_t> node_cell;  // per entry of "cell_id_1024.npy"; at least one per node
  // Tangents sorted by source node, then destination cell.
  std::vector<std::int32_t> tangent_src, tangent_dst;
  std::vector<std::uint32_t> count_slots;  // word hash per slot
  std::vector<std::int64_t> count_values;  // count per slot; negative marks an empty slot
};

// (h * 83492791 + byte + 1) mod 2^32 over the bytes, from h = 0.
std::uint32_t sphere_word_hash(std::string_view word);

// The raw payloads of the archive members.
struct SphereMembers {
  std::string word_hash;       // uint32 per word
  std::string word_node;       // int32 per word
  std::string xyz;             // 3 float32 per node
  std::string cell_id_1024;    // int32 per node
  std::string tangent_src;     // int32 per tangent
  std::string tangent_dst_gf;  // 6 base-17 digits per tangent, least significant first
  bool has_cooc = false;       // the co-occurrence archive gave both of its members
  std::string cooc_word_hash;  // uint32 per entry
  std::string cooc_counts;     // int64 per entry
};

// Takes the six sphere members (false when one is missing or unreadable) and,
// when a co-occurrence archive is given and holds both, its two members.
bool sphere_read_members(std::string_view sphere_archive, std::optional<std::string_view> cooc_archive,
                         SphereMembers& members);

// Builds the tables into out and sets out.loaded; false when word_hash and
// word_node differ in length or the members break the invariants above.
bool sphere_build(const SphereMembers& members, ConceptSphere& out);

// Reads both archives into the process-wide sphere and logs
// "sphere: W words, N nodes, T tangents, <secs> s". False, with nothing logged,
// when the sphere archive cannot be used. Only sphere_ready calls it.
bool sphere_load();

// The load-once accessor: the first call loads, every later one gives the same
// answer without reading anything again.
bool sphere_ready();

// The process-wide sphere, as it stands (empty tables before a load or after a
// failed one).
const ConceptSphere& concept_sphere();

// Makes the given sphere the process-wide one, as if it had been loaded (tried
// becomes true, loaded stays as given). For tests and benchmarks.
void sphere_install(ConceptSphere sphere);

// Counts the times the process-wide sphere changed (its load, an install):
// what was worked out against the sphere holds while the count stays the same.
std::uint64_t sphere_generation();

}  // namespace orlem
