/*
 * Tests the laws seal from several sides. The built-in root must equal the root computed from the
 * built-in texts and derived beacon. Other tests cover how the beacon and the tree are built, and
 * how check_laws_seal treats each kind of entry at the root-file and beacon paths. Halting cases
 * run as gtest death tests that match standard error against the exact halt line and exit status
 * 17. The SealFiles fixture places files, directories, FIFOs or dangling links at fresh paths in a
 * temporary directory; the last tests run laws_seal_tool through a pipe.
 */
#include "tavrel_gf17/laws_seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/sealed_texts.h"
#include "testing/test_server.h"

namespace tavrel {
namespace {

// Copies of the halt messages in laws_seal.cpp, each with the newline that ends the written line;
// a change to either wording must be made in both places.
constexpr const char* halt_length = "[TAVREL TAMPER HALT] invalid GF(17) root length\n";
constexpr const char* halt_mismatch = "[TAVREL TAMPER HALT] GF(17) Merkle root mismatch\n";
constexpr const char* halt_corrupted = "[TAVREL TAMPER HALT] corrupted _tavrel_root.gf17\n";
constexpr const char* halt_altered = "[TAVREL TAMPER HALT] _tavrel_root.gf17 altered on disk\n";

// Standard error must be exactly the line: anchored, with every regex
// metacharacter of the line escaped.
std::string exactly(const std::string& line) {
  std::string pattern = "^";
  for (const char c : line) {
    // A backslash goes before each listed metacharacter, so "GF(17)" becomes "GF\(17\)", the
    // brackets become "\[" and "\]", and the dot in "_tavrel_root.gf17" becomes "\.", all matching
    // literally.
    if (std::string_view("[](){}.*+?^$|\\").find(c) != std::string_view::npos)
      pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern + "$";
}

// Maps each digit value 0 to 16 to one printable character, '0' to '9' then 'a' to 'g'; stored
// roots and beacons hold raw digit values, so this form must be refused. Input bytes must be below
// 17.
std::string as_characters(const std::string& digits) {
  std::string out;
  for (const char d : digits) out.push_back("0123456789abcdefg"[static_cast<unsigned char>(d)]);
  return out;
}

// Adds one modulo 17, so 16 wraps to 0; the result is still a valid digit but always differs from
// the old one. at must lie inside the string.
std::string with_digit_changed(std::string digits, std::size_t at) {
  digits[at] = static_cast<char>((digits[at] + 1) % 17);
  return digits;
}

// Fails whenever the sealed texts, the digest or expected_root in laws_seal.cpp change without the
// others.
TEST(LawsSeal, TheBuiltInRootIsTheRootOfTheBuiltInData) {
  EXPECT_EQ(laws_merkle_root(derive_law_beacon()), laws_root_expected());
  EXPECT_EQ(laws_root_expected().size(), gf17_digest_digits);
}

TEST(LawsSeal, TheDerivedBeaconIsDigestsOfTheTextsAndACounter) {
  const std::string beacon = derive_law_beacon();
  // A digest has 34 digits, so 8192 digits take 241 digests: 240 × 34 = 8160, then 32 more.
  ASSERT_EQ(beacon.size(), law_beacon_digits);
  for (const char digit : beacon) ASSERT_LT(static_cast<unsigned char>(digit), 17);
  std::string seed;
  for (const std::string& text : sealed_law_texts()) seed.append(text);
  // Counter 0 appends four zero bytes to the joined texts, and counter 1 ends in byte 1, since the
  // counter is big-endian.
  EXPECT_EQ(beacon.substr(0, 34), gf17_digest(seed + std::string("\0\0\0\0", 4)));
  EXPECT_EQ(beacon.substr(34, 34), gf17_digest(seed + std::string("\0\0\0\x01", 4)));
  // 240 whole digests, then the first 32 digits of the one for counter 240.
  EXPECT_EQ(beacon.substr(240 * 34),
            gf17_digest(seed + std::string("\0\0\0\xf0", 4)).substr(0, 32));
}

TEST(LawsSeal, TheBeaconLeafJoinsBesideTheLastTwoTexts) {
  const auto texts = sealed_law_texts();
  std::array<Gf17Digest, 6> leaf;
  for (std::size_t i = 0; i < 6; ++i) leaf[i] = gf17_digest(texts[i]);
  // Any short beacon serves here, since the test only checks where its leaf joins, by rebuilding
  // n4 and n5 by hand.
  const std::string beacon = "\x01\x02\x03";
  const Gf17Digest n4 =
      gf17_digest(gf17_digest(leaf[0] + leaf[1]) + gf17_digest(leaf[2] + leaf[3]));
  const Gf17Digest n5 = gf17_digest(gf17_digest(leaf[4] + leaf[5]) + gf17_digest(beacon));
  EXPECT_EQ(laws_merkle_root(beacon), gf17_digest(n4 + n5));
}

// The repository is an AI root: its own laws files, written by laws_seal_tool,
// hold the built-in root and the derived beacon, and pass the seal.
TEST(LawsSeal, TheRepositoryLawsFilesPass) {
  // Both installed files must hold the raw digit values byte for byte before the seal is run on
  // them.
  const std::string dir = std::string(VESK_SOURCE_DIR) + "/vesk/a1";
  EXPECT_EQ(platform::read_file(dir + "/_tavrel_root.gf17"),
            std::optional<std::string>(laws_root_expected()));
  EXPECT_EQ(platform::read_file(dir + "/_law_beacon.dwel.gf17"),
            std::optional<std::string>(derive_law_beacon()));
  EXPECT_TRUE(check_laws_seal(dir + "/_tavrel_root.gf17", dir + "/_law_beacon.dwel.gf17"));
}

// What stands at the root-file or beacon path of a case.
struct Entry {
  // none leaves the path absent; dangling_link points at the path plus ".missing", which is never
  // created.
  enum Kind { none, file, directory, fifo, dangling_link };
  Entry() = default;
  Entry(Kind kind, std::string bytes = {}) : kind(kind), bytes(std::move(bytes)) {}
  Kind kind = none;
  std::string bytes;
};

Entry file_of(std::string bytes) { return {Entry::file, std::move(bytes)}; }

class SealFiles : public ::testing::Test {
 protected:
  // An empty path would put every case file directly under "/", so the fixture stops before any
  // row runs.
  void SetUp() override { ASSERT_FALSE(dir.path.empty()); }

  // An ASSERT inside this void helper returns only from place, so a failed placement is reported
  // but the calling row still runs its seal check.
  void place(const std::string& path, const Entry& entry) {
    switch (entry.kind) {
      case Entry::none:
        break;
      case Entry::file:
        ASSERT_TRUE(platform::write_file(path, entry.bytes));
        break;
      case Entry::directory:
        ASSERT_TRUE(platform::make_dirs(path));
        break;
      case Entry::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case Entry::dangling_link:
        ASSERT_EQ(::symlink((path + ".missing").c_str(), path.c_str()), 0);
        break;
    }
  }

  // Fresh paths per case, so cases never see each other's files.
  std::pair<std::string, std::string> paths(const Entry& root_file, const Entry& beacon_file) {
    // cases counts up across the rows of one test, so the first row's files are
    // "1-_tavrel_root.gf17" and "1-_law_beacon.dwel.gf17".
    const std::string prefix = dir.path + "/" + std::to_string(++cases) + "-";
    const std::string root_path = prefix + "_tavrel_root.gf17";
    const std::string beacon_path = prefix + "_law_beacon.dwel.gf17";
    place(root_path, root_file);
    place(beacon_path, beacon_file);
    return {root_path, beacon_path};
  }

  platform::TempDir dir{"tavrel-seal"};
  int cases = 0;
};

struct PassRow {
  const char* label;
  Entry root_file;
  Entry beacon_file;
};

// The rows show that an empty, absent, directory or FIFO beacon falls back to the derived beacon.
// An absent file, a directory or a dangling link at the root path leaves nothing to compare.
TEST_F(SealFiles, PassesWhereNothingContradictsTheBuiltInRoot) {
  const std::string beacon = derive_law_beacon();
  const PassRow rows[] = {
      {"no root file and no beacon file", {}, {}},
      {"the right root file and no beacon file", file_of(laws_root_expected()), {}},
      {"a beacon file of the derived digits", file_of(laws_root_expected()), file_of(beacon)},
      {"an empty beacon file is a missing one", file_of(laws_root_expected()), file_of("")},
      {"a directory in place of the root file", {Entry::directory}, {}},
      {"a directory in place of the beacon file", {}, {Entry::directory}},
      {"a dangling link in place of the root file", {Entry::dangling_link}, {}},
      {"a FIFO in place of the beacon file does not block", {}, {Entry::fifo}},
  };
  for (const PassRow& row : rows) {
    SCOPED_TRACE(row.label);
    const auto [root_path, beacon_path] = paths(row.root_file, row.beacon_file);
    EXPECT_TRUE(check_laws_seal(root_path, beacon_path));
  }
  // Empty paths stand for absent files, so the seal rests on the built-in data alone.
  EXPECT_TRUE(check_laws_seal("", ""));
}

struct HaltRow {
  const char* label;
  Entry root_file;
  Entry beacon_file;
  const char* message;
};

// The first failing comparison decides the line. The computed root is checked before the root
// file, so a bad beacon gives the mismatch line even beside a bad root file.
TEST_F(SealFiles, HaltsWithTheLineOfTheFirstFailingTest) {
  const std::string beacon = derive_law_beacon();
  const std::string root = laws_root_expected();
  // A beacon of law_beacon_max_bytes + 1 bytes is refused unread yet reported as a mismatch, and a
  // FIFO at the root path reads zero bytes, so it counts as corrupted rather than absent.
  const HaltRow rows[] = {
      {"beacon with one digit changed",
       {},
       file_of(with_digit_changed(beacon, 4000)),
       halt_mismatch},
      {"beacon with one digit more", {}, file_of(beacon + '\x01'), halt_mismatch},
      {"beacon with one digit less", {}, file_of(beacon.substr(1)), halt_mismatch},
      {"beacon digits written as characters", {}, file_of(as_characters(beacon)), halt_mismatch},
      {"a beacon past its cap halts unread", {}, file_of(std::string(law_beacon_max_bytes + 1, '\x01')),
       halt_mismatch},
      {"a bad beacon is found before a bad root file", file_of("short"), file_of("1"),
       halt_mismatch},
      {"root file of 33 bytes", file_of(root.substr(1)), {}, halt_corrupted},
      {"root file of 35 bytes", file_of(root + '\x00'), file_of(beacon), halt_corrupted},
      {"empty root file", file_of(""), {}, halt_corrupted},
      {"a FIFO in place of the root file reads as empty", {Entry::fifo}, {}, halt_corrupted},
      {"root file with a wrong first digit",
       file_of(with_digit_changed(root, 0)),
       {},
       halt_altered},
      {"root file with a wrong last digit",
       file_of(with_digit_changed(root, 33)),
       {},
       halt_altered},
      {"root digits written as characters", file_of(as_characters(root)), {}, halt_altered},
  };
  for (const HaltRow& row : rows) {
    SCOPED_TRACE(row.label);
    const auto [root_path, beacon_path] = paths(row.root_file, row.beacon_file);
    // EXPECT_EXIT runs the call in a child process, so each halting row leaves the test process
    // alive; the regex must match all of that child's standard error.
    EXPECT_EXIT(check_laws_seal(root_path, beacon_path),
                ::testing::ExitedWithCode(tamper_exit_status), exactly(row.message));
  }
}

// Lengths are checked before the roots are compared, so a 33-digit root, a 35-digit expected root,
// or two equal empty roots all give the length line.
TEST(LawsSealRoots, RootsOfTheWrongLengthHalt) {
  const std::string root = laws_root_expected();
  EXPECT_EXIT(check_seal_roots(root.substr(1), root, ""), ::testing::ExitedWithCode(17),
              exactly(halt_length));
  EXPECT_EXIT(check_seal_roots(root, root + '\x02', ""), ::testing::ExitedWithCode(17),
              exactly(halt_length));
  EXPECT_EXIT(check_seal_roots("", "", ""), ::testing::ExitedWithCode(17), exactly(halt_length));
}

// One changed keyword byte changes the computed root, so every start halts.
TEST(LawsSealRoots, AOneByteChangeOfAKeywordHalts) {
  auto texts = sealed_law_texts();
  // texts[1] is the violence list by leaf order. The beacon is derived from the changed texts too,
  // so the change reaches the root through both its leaf and the beacon leaf.
  const std::size_t at = texts[1].find("kill");
  ASSERT_NE(at, std::string::npos);
  texts[1][at + 3] = 'm';  // "kilm"
  const Gf17Digest changed = laws_merkle_root(texts, derive_law_beacon(texts));
  EXPECT_NE(changed, laws_root_expected());
  EXPECT_EXIT(check_seal_roots(changed, laws_root_expected(), ""), ::testing::ExitedWithCode(17),
              exactly(halt_mismatch));
}

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and standard error, in the order written
};

// Runs the tool through the shell with 2>&1, so both streams share one pipe in the order written;
// status stays -1 when popen fails or the tool does not exit normally.
ToolRun run_tool(const std::string& arguments) {
  const std::string command =
      std::string(VESK_BINARY_DIR) + "/bin/laws_seal_tool " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    run.output.append(chunk, n);
  const int wait_status = ::pclose(pipe);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

// The start-up form as the programs run it: output already buffered goes out
// before the halt line, and nothing follows it.
TEST_F(SealFiles, AHaltWritesPendingOutputFirstAndEndsWithStatus17) {
  // Only the stored root differs, at digit 7. With no beacon file the derived beacon is used, so
  // the computed and built-in roots agree and the halt comes from the root-file comparison.
  ASSERT_TRUE(platform::make_dirs(dir.path + "/vesk/a1"));
  ASSERT_TRUE(platform::write_file(dir.path + "/vesk/a1/_tavrel_root.gf17",
                                   with_digit_changed(laws_root_expected(), 7)));
  const ToolRun run = run_tool("check '" + dir.path + "'");
  EXPECT_EQ(run.status, 17);
  // The header line written before the check must come out ahead of the halt line, with nothing
  // after it.
  EXPECT_EQ(run.output, "laws seal check under " + dir.path + "\n" + halt_altered);
}

// scripts/run sets VESK_AI_ROOT to the repository; from any working directory
// the lookup then finds the repository's vesk/a1/ and the seal holds.
TEST(LawsSealTool, TheRepositoryIsFoundAsTheAiRootAndPasses) {
  vesk_testing::ScopedEnv set_root("VESK_AI_ROOT", VESK_SOURCE_DIR);
  const ToolRun run = run_tool("check");
  EXPECT_EQ(run.status, 0);
  // Exit 0 and exactly two lines: the header naming the root that was found, then the success
  // line.
  EXPECT_EQ(run.output,
            std::string("laws seal check under ") + VESK_SOURCE_DIR + "\nlaws seal holds\n");
}

TEST(LawsSealTool, PrintsTheRootToBuildIn) {
  const ToolRun run = run_tool("root");
  EXPECT_EQ(run.status, 0);
  // Only the prefix is checked, so the printed digits may change with the data without breaking
  // this test.
  EXPECT_NE(run.output.find("computed root: {"), std::string::npos);
}

}  // namespace
}  // namespace tavrel
