/*
 * Checks the concept sphere at three levels: the word hash on fixed inputs, sphere_build on
 * members made in memory from a small spec, and the process-wide load, run in a child probe
 * process so each case gets its own environment, working directory and a fresh load-once state.
 * The build tests trace lookups, normalisation and tangent order through a four-node sphere, and
 * they expect refusal for members that would let a lookup read out of range or probe a full table.
 * The load tests compare what the probe prints after its one log line, and a last test feeds every
 * prefix of the fixture archives to sphere_read_members.
 */
#include "orlem/sphere/concept_sphere.h"

#include <cmath>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "orlem/sphere/sphere_test_support.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"

namespace orlem {
namespace {

using sphere_test::le_bytes;
using sphere_test::SphereSpec;

// Four nodes; "b" appears twice (the later node wins).
SphereSpec small_spec() {
  // Four word entries against four nodes; the second "b" entry points at node 3, so the table must
  // keep the later entry for the same hash.
  SphereSpec spec;
  spec.words = {{"a", 0}, {"b", 1}, {"c", 2}, {"b", 3}};
  // Positions (3,4,0), (0,0,0), (0,0,-2) and (1,1,1), which normalise to (0.6,0.8,0), stay zero,
  // become (0,0,-1) and take 1/sqrt(3) on each axis.
  spec.xyz = {3, 4, 0, 0, 0, 0, 0, 0, -2, 1, 1, 1};
  spec.cells = {10, 20, 30, 40};
  // Pairs of source node and destination cell, given out of order so the build's sort shows: it
  // must yield (0,20), (0,30), (3,10), (3,40).
  spec.tangents = {{3, 40}, {0, 30}, {3, 10}, {0, 20}};
  spec.counts = {{"a", 5}, {"c", 0}};
  return spec;
}

// Repeats the build's probe: start at the hash's slot, step one slot with wrap-around, and stop at
// the first empty slot (answer -1) or the first slot holding the hash. It ends for an absent word
// only because the build keeps at least one slot empty.
int32_t node_of(const ConceptSphere& s, std::string_view word) {
  const std::uint32_t h = sphere_word_hash(word);
  for (std::size_t slot = h & (kWordSlots - 1);; slot = (slot + 1) & (kWordSlots - 1)) {
    if (s.node_slots[slot] < 0 || s.word_slots[slot] == h) return s.node_slots[slot];
  }
}

TEST(SphereWordHash, KnownValues) {
  EXPECT_EQ(sphere_word_hash(""), 0u);
  // "a" is byte 97, so the hash is 0 * 83492791 + 97 + 1 = 98; "ab" then gives 98 * 83492791 + 98
  // + 1, wrapped to 32 bits.
  EXPECT_EQ(sphere_word_hash("a"), 98u);
  EXPECT_EQ(sphere_word_hash("ab"), static_cast<std::uint32_t>(98u * 83492791u + 99u));
}

TEST(SphereBuild, BuildsTheTables) {
  ConceptSphere s;
  ASSERT_TRUE(sphere_build(sphere_test::members_of(small_spec()), s));
  EXPECT_TRUE(s.loaded);
  EXPECT_EQ(node_of(s, "a"), 0);
  EXPECT_EQ(node_of(s, "b"), 3) << "the later entry wins";
  // "z" is absent, so the probe must reach an empty slot.
  EXPECT_EQ(node_of(s, "z"), -1);
  ASSERT_EQ(s.node_x.size(), 4u);
  // (3,4,0) has length 5, so the float quotients 3/5 and 4/5 are expected exactly.
  EXPECT_EQ(s.node_x[0], 0.6f);
  EXPECT_EQ(s.node_y[0], 0.8f);
  EXPECT_EQ(s.node_x[1], 0.0f) << "a zero position stays zero";
  EXPECT_EQ(s.node_z[2], -1.0f);
  // The build's value must equal 1/sqrt(3) worked in double and rounded once to float, bit for
  // bit.
  EXPECT_EQ(s.node_x[3], static_cast<float>(1 / std::sqrt(3.0)));
  EXPECT_EQ(s.node_cell, (std::vector<int32_t>{10, 20, 30, 40}));
  // Sorted by source node, then by destination cell within one source.
  EXPECT_EQ(s.tangent_src, (std::vector<int32_t>{0, 0, 3, 3}));
  EXPECT_EQ(s.tangent_dst, (std::vector<int32_t>{20, 30, 10, 40}));
  // The count table has its full size although the spec gives only two counts.
  EXPECT_EQ(s.count_values.size(), kCountSlots);
}

TEST(SphereBuild, CountsAndShapesAsGiven) {
  SphereMembers m = sphere_test::members_of(small_spec());
  // Five sources against four destinations: only whole pairs are kept, so four tangents remain.
  m.tangent_src += le_bytes(std::vector<int32_t>{1});  // 5 sources, 4 destinations
  // Six cells for four nodes is accepted, and every cell is kept, not only the first four.
  m.cell_id_1024 += le_bytes(std::vector<int32_t>{50, 60});
  // Two bytes are no whole float triple, so the node count stays 4.
  m.xyz += "\x01\x02";  // a remainder is ignored
  // One stray byte is no whole uint32, so word_hash still has 4 entries, matching word_node.
  m.word_hash += "\x07";
  ConceptSphere s;
  ASSERT_TRUE(sphere_build(m, s));
  EXPECT_EQ(s.tangent_src.size(), 4u);
  EXPECT_EQ(s.node_cell.size(), 6u);
  EXPECT_EQ(s.node_x.size(), 4u);
}

TEST(SphereBuild, InfinityPatternsStayFinite) {
  SphereSpec spec = small_spec();
  // Node 0 gets position (inf, NaN, 0); the build must still give finite x and y whose squares sum
  // to 1.
  spec.xyz[0] = std::numeric_limits<float>::infinity();
  spec.xyz[1] = std::numeric_limits<float>::quiet_NaN();
  ConceptSphere s;
  ASSERT_TRUE(sphere_build(sphere_test::members_of(spec), s));
  EXPECT_TRUE(std::isfinite(s.node_x[0]));
  EXPECT_TRUE(std::isfinite(s.node_y[0]));
  EXPECT_NEAR(double(s.node_x[0]) * s.node_x[0] + double(s.node_y[0]) * s.node_y[0], 1.0, 1e-6);
}

TEST(SphereBuild, RefusesArchivesThatBreakTheLookups) {
  struct Row {
    const char* label;
    SphereMembers members;
  };
  std::vector<Row> rows;
  // Each row starts from the good small spec and changes one member, so a refusal can only come
  // from that change.
  auto add = [&](const char* label, auto change) {
    SphereMembers m = sphere_test::members_of(small_spec());
    change(m);
    rows.push_back({label, std::move(m)});
  };
  // One hash more than word_node has entries, so the two lengths differ.
  add("10 hashes, 9 nodes", [](SphereMembers& m) { m.word_hash += le_bytes(std::vector<uint32_t>{1}); });
  // Node 4 is one past the four nodes 0..3.
  add("word node past the nodes", [](SphereMembers& m) { m.word_node.replace(0, 4, le_bytes(std::vector<int32_t>{4})); });
  add("negative word node", [](SphereMembers& m) { m.word_node.replace(0, 4, le_bytes(std::vector<int32_t>{-1})); });
  // Twelve bytes leave three cells for four nodes.
  add("fewer cells than nodes", [](SphereMembers& m) { m.cell_id_1024.resize(12); });
  // Bytes 4..7 are the second tangent source, now node 9 of a four-node sphere.
  add("tangent from no node", [](SphereMembers& m) { m.tangent_src.replace(4, 4, le_bytes(std::vector<int32_t>{9})); });
  add("negative tangent source", [](SphereMembers& m) { m.tangent_src.replace(0, 4, le_bytes(std::vector<int32_t>{-3})); });
  for (const Row& row : rows) {
    ConceptSphere s;
    // Set beforehand to show that a refused build leaves tried as it was, loaded false and the
    // tables empty rather than half built.
    s.tried = true;
    EXPECT_FALSE(sphere_build(row.members, s)) << row.label;
    EXPECT_FALSE(s.loaded) << row.label;
    EXPECT_TRUE(s.tried) << row.label;
    EXPECT_TRUE(s.node_slots.empty()) << row.label;
  }
}

// A table always keeps an empty slot, so no probe runs without end.
TEST(SphereBuild, FullTables) {
  std::vector<uint32_t> hashes;
  // Hashes 0..kWordSlots-1 each start in their own slot, so together they fill every slot.
  for (uint32_t h = 0; h < kWordSlots; ++h) hashes.push_back(h);
  SphereMembers m = sphere_test::members_of(small_spec());
  m.word_hash = le_bytes(hashes);
  // Node 1 is in range, so the slot count is the only reason for the refusal.
  m.word_node = le_bytes(std::vector<int32_t>(hashes.size(), 1));
  ConceptSphere s;
  EXPECT_FALSE(sphere_build(m, s)) << "as many distinct words as slots";
  // One hash fewer leaves exactly one empty slot, which is enough.
  hashes.pop_back();
  m.word_hash = le_bytes(hashes);
  m.word_node = le_bytes(std::vector<int32_t>(hashes.size(), 1));
  EXPECT_TRUE(sphere_build(m, s)) << "one slot fewer";

  m = sphere_test::members_of(small_spec());
  std::vector<uint32_t> count_hashes;
  // Multiplying by the odd 7 keeps the start slots h * 7 & (kCountSlots - 1) distinct over
  // kCountSlots hashes, so they fill the count table.
  for (uint32_t h = 0; h < kCountSlots; ++h) count_hashes.push_back(h * 7);
  m.cooc_word_hash = le_bytes(count_hashes);
  m.cooc_counts = le_bytes(std::vector<int64_t>(count_hashes.size(), 2));
  ASSERT_TRUE(sphere_build(m, s)) << "a full count table only drops the counts";
  // Dropped counts leave every slot marked empty.
  for (int64_t value : s.count_values) ASSERT_LT(value, 0);
}

// What the process-wide load does, in child processes started with their own
// environment.
struct SphereLoad : ::testing::Test {
  // A fresh directory per test; SetUp writes the fixture archives into it.
  platform::TempDir dir{"sphere"};
  // The probe prints the load's log line, then lines such as "ready 1" and "word cat node 0 ..."
  // that the tests search for.
  const std::string probe = std::string(VESK_BINARY_DIR) + "/tests/sphere_probe";
  void SetUp() override { ASSERT_TRUE(sphere_test::make_fixtures(dir.path)); }
  sphere_test::ChildResult run(const std::vector<std::string>& env, const std::vector<std::string>& args = {},
                               const std::string& cwd = "") {
    // The probe's own path comes first, as argv[0].
    std::vector<std::string> argv = {probe};
    argv.insert(argv.end(), args.begin(), args.end());
    return sphere_test::run_child(argv, env, cwd);
  }
};

// Matches the fixture's counts and a seconds value in plain or negative-exponent form, such as
// 0.0021 or 5e-05.
const std::regex kLoadLine("sphere: 11 words, 10 nodes, 4 tangents, [0-9]+(\\.[0-9]+)?(e-[0-9]+)? s\n");

// The newline stays with the first part; text with no newline is all first part with an empty
// rest.
std::pair<std::string, std::string> split_first_line(const std::string& text) {
  const std::size_t end = text.find('\n');
  if (end == std::string::npos) return {text, ""};
  return {text.substr(0, end + 1), text.substr(end + 1)};
}

TEST_F(SphereLoad, EveryArchiveFormLoadsTheSameSphere) {
  std::string reference;
  // Stored and deflated members, each with and without zip64 records, must give the same dump.
  for (const char* form : {"sphere_stored.npz", "sphere_deflated.npz", "sphere_zip64.npz", "sphere_zip64_deflated.npz"}) {
    const sphere_test::ChildResult result = run({"NEVO_SPHERE=" + dir.path + "/" + form});
    ASSERT_EQ(result.status, 0) << form;
    const auto [log, dump] = split_first_line(result.output);
    EXPECT_TRUE(std::regex_match(log, kLoadLine)) << form << ": " << log;
    // The first form's dump becomes the reference the other forms are compared to.
    if (reference.empty()) reference = dump;
    EXPECT_EQ(dump, reference) << form;
  }
  // Spot checks against the fixture's vocabulary (testing/make_sphere_npz.py).
  for (const char* line : {"ready 1\n", "word cat node 0 count 7 cells 2080 ", "word cats node -1 count 0\n",
                           "word dog node 1 count 7 cells 22560 ", "word car node 2 count 0 cells 11808 2960 ",
                           "word void node 4 count 0 cells 0 0 0 ", "word zebra node 5 count 3 ",
                           "node 4 0 0 0 cell 128\n", "tangent 0 107\ntangent 0 163\ntangent 2 149\ntangent 5 142\n",
                           "topic 10272.zebra\n"}) {
    // A fragment without a final newline fixes only the start of its line.
    EXPECT_NE(reference.find(line), std::string::npos) << line;
  }
}

TEST_F(SphereLoad, HomeAndCountDefaults) {
  // The default location under HOME.
  const std::string concepts = dir.path + "/home/ai/Vesk-Ai/data/concepts";
  ASSERT_TRUE(platform::make_dirs(concepts));
  ASSERT_TRUE(platform::rename_path(dir.path + "/sphere_deflated.npz", concepts + "/sphere.npz"));
  ASSERT_TRUE(platform::rename_path(dir.path + "/cooc_graph.npz", concepts + "/cooc_graph.npz"));
  // Empty NEVO_SPHERE and NEVO_COOC, so both fall back: the sphere under HOME and the counts from
  // cooc_graph.npz in the same directory.
  const sphere_test::ChildResult result = run({"NEVO_SPHERE=", "NEVO_COOC=", "HOME=" + dir.path + "/home"});
  EXPECT_TRUE(std::regex_search(result.output, kLoadLine)) << "an empty NEVO_SPHERE counts as unset";
  EXPECT_NE(result.output.find("word zebra node 5 count 3 "), std::string::npos) << "counts beside the sphere";
}

TEST_F(SphereLoad, RelativeSpherePathTakesCountsFromTheWorkingDirectory) {
  ASSERT_TRUE(platform::rename_path(dir.path + "/sphere_stored.npz", dir.path + "/sphere.npz"));
  // A relative NEVO_SPHERE with the working directory set to the fixture directory, where
  // cooc_graph.npz also lies.
  const sphere_test::ChildResult result = run({"NEVO_SPHERE=sphere.npz"}, {}, dir.path);
  EXPECT_NE(result.output.find("ready 1\n"), std::string::npos);
  EXPECT_NE(result.output.find("word animal node 6 count 40 "), std::string::npos);
}

TEST_F(SphereLoad, MissingCountsLeaveEveryCountZero) {
  const sphere_test::ChildResult result =
      run({"NEVO_SPHERE=" + dir.path + "/sphere_stored.npz", "NEVO_COOC=" + dir.path + "/none.npz"});
  EXPECT_TRUE(std::regex_search(result.output, kLoadLine));
  EXPECT_NE(result.output.find("word zebra node 5 count 0 "), std::string::npos);
  EXPECT_NE(result.output.find("topic 10272.zebra\n"), std::string::npos) << "equal counts: the first token";
}

TEST_F(SphereLoad, FailedLoadLogsNothingAndIsNeverRetried) {
  const std::string path = dir.path + "/sphere.npz";
  // A fixture archive that cannot be used, at the path where the good one is put later.
  ASSERT_TRUE(platform::rename_path(dir.path + "/sphere_descriptor.npz", path));
  const sphere_test::ChildResult result =
      run({"NEVO_SPHERE=" + path}, {"--then-copy", dir.path + "/sphere_stored.npz", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output.find("sphere:"), std::string::npos);
  EXPECT_NE(result.output.find("ready 0\n"), std::string::npos);
  // With no sphere a word has node -1 and count 0, and the topic falls back to "0.misc".
  EXPECT_NE(result.output.find("word cat node -1 count 0\n"), std::string::npos);
  EXPECT_NE(result.output.find("topic 0.misc\n"), std::string::npos);
  EXPECT_NE(result.output.find("again 0\n"), std::string::npos);

  // A missing archive behaves like an unusable one: no log line, ready 0.
  const sphere_test::ChildResult missing = run({"NEVO_SPHERE=" + dir.path + "/absent.npz"});
  EXPECT_EQ(missing.output.find("sphere:"), std::string::npos);
  EXPECT_NE(missing.output.find("ready 0\n"), std::string::npos);
}

TEST_F(SphereLoad, AnArchivePathThatIsNoRegularFileWithinTheCapIsRefusedWithOneLine) {
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string path = dir.path + "/" + vesk_testing::hostile_name(kind) + ".npz";
    // Each hostile kind is planted at the sphere archive path, sized against kMaxArchiveBytes.
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, kMaxArchiveBytes));
    const sphere_test::ChildResult result = run({"NEVO_SPHERE=" + path});
    EXPECT_EQ(result.status, 0);
    // The refusal is the first line and is followed directly by "ready 0", so it is logged once
    // and no load line appears.
    EXPECT_TRUE(result.output.starts_with(vesk_testing::refused_line(path, kind, kMaxArchiveBytes) + "ready 0\n"))
        << result.output;
  }
}

// Every prefix of a good archive reads either all members whole or nothing.
TEST_F(SphereLoad, TruncatedArchivesReadWholeOrNotAtAll) {
  // Members are read from archive bytes here, not from paths.
  const std::string cooc = sphere_test::fixture_bytes(dir.path, "cooc_graph.npz");
  for (const char* form : {"sphere_stored.npz", "sphere_zip64_deflated.npz"}) {
    const std::string archive = sphere_test::fixture_bytes(dir.path, form);
    SphereMembers full;
    ASSERT_TRUE(sphere_read_members(archive, cooc, full));
    ASSERT_TRUE(full.has_cooc);
    // Every proper prefix, from empty up to one byte short.
    for (std::size_t length = 0; length < archive.size(); ++length) {
      const std::string cut = archive.substr(0, length);
      // The counts archive is cut in step, cycling through all its prefixes including the whole.
      const std::string cut_cooc = cooc.substr(0, length % (cooc.size() + 1));
      SphereMembers m;
      // A prefix that cannot be read is accepted; one that is read must match the full read.
      if (!sphere_read_members(cut, cut_cooc, m)) continue;
      ASSERT_EQ(m.word_hash, full.word_hash) << length;
      ASSERT_EQ(m.tangent_dst_gf, full.tangent_dst_gf) << length;
      // Counts are either absent or whole.
      ASSERT_TRUE(!m.has_cooc || m.cooc_counts == full.cooc_counts) << length;
    }
  }
}

}  // namespace
}  // namespace orlem
