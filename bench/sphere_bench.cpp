// The concept sphere: loading an archive of realistic shape, and the lookups
// that every keyword extraction makes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/keywords.h"
#include "orlem/sphere/sphere_lookup.h"

namespace {

// 200,000 words share 50,000 nodes, four words to a node, with 400,000 tangents.
constexpr std::size_t kWords = 200000;
constexpr std::size_t kNodes = 50000;
constexpr std::size_t kTangents = 400000;

// Appends the low sizeof(T) bytes, least significant first, widening to 64 bits so that shifts up
// to 56 are defined: a uint16_t 6 gives bytes 06 00.
template <class T>
void put_le(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

// Wraps the payload in a NumPy version 1.0 header whose 6-byte dictionary is empty.
std::string npy(const std::string& payload) {
  std::string file = "\x93NUMPY\x01";
  file += '\0';
  put_le<std::uint16_t>(file, 6);
  file += "{}   \n";
  return file + payload;
}

// A stored ZIP member: only the local header, which is all the loader reads.
void add_member(std::string& archive, const std::string& name, const std::string& payload) {
  const std::string data = npy(payload);
  archive += "PK\x03\x04";
  // The local header: version 20, then flags, method 0 (stored), time and date, a CRC of 0, and
  // compressed and uncompressed sizes both set to the wrapped data's size.
  for (std::uint16_t field : {20, 0, 0, 0, 0}) put_le(archive, field);
  put_le<std::uint32_t>(archive, 0);
  put_le<std::uint32_t>(archive, static_cast<std::uint32_t>(data.size()));
  put_le<std::uint32_t>(archive, static_cast<std::uint32_t>(data.size()));
  put_le<std::uint16_t>(archive, static_cast<std::uint16_t>(name.size()));
  put_le<std::uint16_t>(archive, 0);
  archive += name + data;
}

std::string word(std::size_t i) { return "w" + std::to_string(i); }

const std::string& sphere_archive() {
  // Built once on first use and shared by the load benchmark and install_sphere.
  static const std::string archive = [] {
    std::string hashes, nodes, xyz, cells, sources, destinations;
    for (std::size_t i = 0; i < kWords; ++i) {
      put_le(hashes, orlem::sphere_word_hash(word(i)));
      put_le(nodes, static_cast<std::int32_t>(i % kNodes));
    }
    for (std::size_t i = 0; i < kNodes; ++i) {
      // Three coordinates per node from sin and cos, each stored as the bits of a float.
      for (double c : {std::sin(i * 0.37) * 3, std::cos(i * 0.11) * 2, std::sin(i * 0.05 + 1)}) {
        const float f = static_cast<float>(c);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put_le(xyz, bits);
      }
      // Cell ids stay below 1048576.
      put_le(cells, static_cast<std::int32_t>((i * 7919) % 1048576));
    }
    for (std::size_t i = 0; i < kTangents; ++i) {
      put_le(sources, static_cast<std::int32_t>((i * 104729) % kNodes));
      std::uint32_t cell = static_cast<std::uint32_t>((i * 31) % 1048576);
      // Six base-17 digits of the cell, low digit first, each as one byte from 0 to 16: i = 1
      // gives cell 31, stored as 14, 1, 0, 0, 0, 0.
      for (int d = 0; d < 6; ++d, cell /= 17) destinations += static_cast<char>(cell % 17);
    }
    std::string out;
    add_member(out, "word_hash.npy", hashes);
    add_member(out, "word_node.npy", nodes);
    add_member(out, "xyz.npy", xyz);
    add_member(out, "cell_id_1024.npy", cells);
    add_member(out, "tangent_src.npy", sources);
    add_member(out, "tangent_dst_gf.npy", destinations);
    return out;
  }();
  return archive;
}

void BM_SphereLoad(benchmark::State& state) {
  const std::string& archive = sphere_archive();
  for (auto _ : state) {
    orlem::SphereMembers members;
    orlem::ConceptSphere sphere;
    // sphere_build runs only when the members were read.
    const bool ok = orlem::sphere_read_members(archive, std::nullopt, members) && orlem::sphere_build(members, sphere);
    if (!ok) state.SkipWithError("the archive did not load");
    benchmark::DoNotOptimize(sphere.node_slots.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size()));
}
BENCHMARK(BM_SphereLoad)->Unit(benchmark::kMillisecond);

void install_sphere() {
  // Installs the sphere once per process; the results of the read and the build are not checked
  // here.
  static const bool installed = [] {
    orlem::SphereMembers members;
    orlem::ConceptSphere sphere;
    orlem::sphere_read_members(sphere_archive(), std::nullopt, members);
    orlem::sphere_build(members, sphere);
    orlem::sphere_install(std::move(sphere));
    return true;
  }();
  (void)installed;
}

void BM_WordNode(benchmark::State& state) {
  install_sphere();
  std::size_t i = 0;
  // Three known words and one absent one, so misses are timed along with hits.
  const std::vector<std::string> words = {word(17), word(123456), "unknown", word(199999)};
  for (auto _ : state) benchmark::DoNotOptimize(orlem::sphere_word_node(words[i++ % words.size()]));
}
BENCHMARK(BM_WordNode);

void BM_SkillKeywords(benchmark::State& state) {
  install_sphere();
  const std::string text = "Could you check why w17 keeps failing when the w123 engine starts, and what w99 says?";
  for (auto _ : state) benchmark::DoNotOptimize(orlem::skill_keywords(text, false));
}
BENCHMARK(BM_SkillKeywords);

}  // namespace
