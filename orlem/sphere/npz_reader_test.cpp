/*
 * Tests the .npz reader on archives assembled byte by byte: member writes a bare ZIP local header
 * and its data, stored and deflated wrap it, npy wraps a payload as a version 1 array file, and
 * raw_deflate compresses with zlib. Tables cover npy_read header versions, load_f32le bit patterns
 * and each way npz_find_member refuses an archive. Fixture archives in a temporary directory then
 * check that stored, deflated and ZIP64 forms agree, and that every truncation gives the full
 * payload or false with it emptied.
 */
#include "orlem/sphere/npz_reader.h"

#include <zlib.h>

#include <cmath>

#include <gtest/gtest.h>

#include "orlem/sphere/sphere_test_support.h"
#include "platform/temp.h"

namespace orlem {
namespace {

using namespace std::string_literals;
using sphere_test::le_bytes;

// Each gives the value's little-endian bytes, 2, 4 or 8 of them.
std::string u16(std::uint16_t v) { return le_bytes(std::vector<std::uint16_t>{v}); }
std::string u32(std::uint32_t v) { return le_bytes(std::vector<std::uint32_t>{v}); }
std::string u64(std::uint64_t v) { return le_bytes(std::vector<std::uint64_t>{v}); }

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Window bits of -15 make a raw DEFLATE stream with no zlib header or trailer, the form ZIP
  // method 8 holds.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound bounds the whole output, so one Z_FINISH call fits and total_out trims the rest.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One ZIP local header and its data. The fields the reader skips are zero.
std::string member(const std::string& name, std::uint16_t method, const std::string& data,
                   std::uint32_t compressed, std::uint32_t uncompressed, const std::string& extra = "") {
  // The fields add up to the 30-byte header: signature 4, version, flags, method, time and date 2
  // each, CRC and the two sizes 4 each, then name and extra lengths 2 each.
  return "PK\x03\x04"s + u16(20) + u16(0) + u16(method) + u16(0) + u16(0) + u32(0) + u32(compressed) +
         u32(uncompressed) + u16(static_cast<std::uint16_t>(name.size())) +
         u16(static_cast<std::uint16_t>(extra.size())) + name + extra + data;
}

std::string stored(const std::string& name, const std::string& data) {
  return member(name, 0, data, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size()));
}

// The uncompressed size is taken as given, so a test can declare a size the data does not inflate
// to.
std::string deflated(const std::string& name, const std::string& data, std::uint32_t uncompressed) {
  const std::string packed = raw_deflate(data);
  return member(name, 8, packed, static_cast<std::uint32_t>(packed.size()), uncompressed);
}

// A version 1 .npy file around the payload.
std::string npy(const std::string& payload) { return "\x93NUMPY\x01\x00"s + u16(6) + "{}    " + payload; }

const std::string kPayload = "\x01\x02\x03\x04payload bytes"s;

// payload starts as "stale", so a failure rendering "<false:>" shows it was emptied rather than
// left alone.
std::string find(const std::string& archive, const std::string& name) {
  std::string payload = "stale";
  return npz_find_member(archive, name, payload) ? payload : "<false:" + payload + ">";
}

TEST(NpyRead, HeaderVersionsAndLengths) {
  struct Row {
    const char* label;
    std::string file;
    bool ok;
    std::string payload;
  };
  // The length field sits at byte 8: two bytes for version 1 with data from 10, four bytes for
  // versions 2 and 3 with data from 12. Length 2 puts the start at 12, leaving "PAY"; length 5
  // would start at 15, past a 12-byte file.
  const Row rows[] = {
      {"9 bytes", "\x93NUMPY\x01\x00\x00"s, false, ""},
      {"v1 of exactly 10 bytes", "\x93NUMPY\x01\x00\x00\x00"s, true, ""},
      {"v1 with header and payload", "\x93NUMPY\x01\x00\x02\x00hdPAY"s, true, "PAY"},
      {"v1 header past the end", "\x93NUMPY\x01\x00\x05\x00hd"s, false, ""},
      {"v2 with 11 bytes", "\x93NUMPY\x02\x00\x00\x00\x00"s, false, ""},
      {"v2 of exactly 12 bytes", "\x93NUMPY\x02\x00\x00\x00\x00\x00"s, true, ""},
      {"v3 with 4-byte length", "\x93NUMPY\x03\x00\x01\x00\x00\x00hX"s, true, "X"},
      {"v4", "\x93NUMPY\x04\x00\x00\x00\x00\x00"s, false, ""},
      {"magic not checked", "garbage\x00\x00\x00"s, false, ""},
      {"magic not checked, v1", "xxxxxx\x01\x00\x00\x00Z"s, true, "Z"},
  };
  for (const Row& row : rows) {
    // A non-empty start checks that npy_read appends and that a failure leaves payload untouched.
    std::string payload = "kept:";
    EXPECT_EQ(npy_read(row.file, payload), row.ok) << row.label;
    EXPECT_EQ(payload, "kept:" + row.payload) << row.label << " (appends)";
  }
}

TEST(LoadF32le, DecodesEveryPatternAsFinite) {
  struct Row {
    const char* label;
    std::string bytes;
    double value;
  };
  // Traced through the decoder: 0x3F800000 has exponent 127 and mantissa 0, giving 2^23 * 2^-23 =
  // 1; 0x7FC00000 has exponent 255 and mantissa 2^22, giving (2^23 + 2^22) * 2^105 = 1.5 * 2^128.
  const Row rows[] = {
      {"one", "\x00\x00\x80\x3f"s, 1.0},
      {"smallest subnormal", "\x01\x00\x00\x00"s, std::ldexp(1.0, -149)},
      {"negative infinity pattern", "\x00\x00\x80\xff"s, -std::ldexp(1.0, 128)},
      {"NaN pattern", "\x00\x00\xc0\x7f"s, std::ldexp(1.5, 128)},
      {"minus three", "\x00\x00\x40\xc0"s, -3.0},
  };
  for (const Row& row : rows) EXPECT_EQ(load_f32le(row.bytes, 0), row.value) << row.label;
  const double negative_zero = load_f32le("\x00\x00\x00\x80"s, 0);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked separately.
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(negative_zero));
  EXPECT_EQ(load_f32le("xx\x00\x00\x80\x3f"s, 2), 1.0) << "at an offset";
  EXPECT_EQ(load_f32le("\x00\x00\x80"s, 0), 0.0) << "short buffer";
}

TEST(NpzFindMember, StoredAndDeflatedGiveTheSamePayload) {
  const std::string file = npy(kPayload);
  // The first member holds no array; its name differs, so the walk steps over its data unread.
  const std::string archive = stored("a.npy", "other") + deflated("b.npy", file, file.size()) + stored("c.npy", file);
  EXPECT_EQ(find(archive, "b.npy"), kPayload);
  EXPECT_EQ(find(archive, "c.npy"), kPayload);
}

TEST(NpzFindMember, RefusesWhatItCannotRead) {
  const std::string file = npy(kPayload);
  const std::string good = stored("x.npy", file);
  // The header declares both sizes as 0, so the walk sees no data for d.npy and then lands on
  // compressed bytes where it expects the next header.
  const std::string descriptor = member("d.npy", 8, "", 0, 0) + raw_deflate(file);
  // A record with tag 9 and 2 data bytes comes first; the reader skips its 4 + 2 bytes to reach
  // the tag 1 record, whose uncompressed and then compressed sizes follow.
  const std::string zip64_extra = "\x09\x00\x02\x00zz"s + u16(1) + u16(16) + u64(file.size()) + u64(file.size());
  struct Row {
    const char* label;
    std::string archive;
    std::string name;
    std::string found;
  };
  // No header is searched for past byte 0, only the first equal name is tried, a ZIP64 record of 8
  // data bytes leaves the 0xFFFFFFFF marker as the size, and 0xFFFFFFFE exceeds the 256 MiB cap so
  // nothing is inflated.
  const Row rows[] = {
      {"missing member", good, "y.npy", "<false:>"},
      {"name differs only in case", good, "X.npy", "<false:>"},
      {"stub before the first header", "MZ stub" + good, "x.npy", "<false:>"},
      {"inflates to another size", deflated("x.npy", file, file.size() + 1), "x.npy", "<false:>"},
      {"method 12", member("x.npy", 12, file, file.size(), file.size()), "x.npy", "<false:>"},
      {"first of two equal names fails", member("x.npy", 12, file, file.size(), file.size()) + good, "x.npy",
       "<false:>"},
      {"first of two equal names decides", good + stored("x.npy", npy("second")), "x.npy", kPayload},
      {"data past the end", member("x.npy", 0, file, file.size() + 1, file.size() + 1), "x.npy", "<false:>"},
      {"header cut short", good.substr(0, 29), "x.npy", "<false:>"},
      {"data descriptor asked for", descriptor, "d.npy", "<false:>"},
      {"data descriptor before the member", descriptor + good, "x.npy", "<false:>"},
      {"zip64 sizes after another record", member("x.npy", 0, file, 0xFFFFFFFF, 0xFFFFFFFF, zip64_extra), "x.npy",
       kPayload},
      {"zip64 marker without a record", member("x.npy", 0, file, 0xFFFFFFFF, 0xFFFFFFFF), "x.npy", "<false:>"},
      {"zip64 record too short", member("x.npy", 0, file, 0xFFFFFFFF, 0, u16(1) + u16(8) + u64(file.size())),
       "x.npy", "<false:>"},
      {"declared size above the cap",
       member("x.npy", 8, raw_deflate(file), raw_deflate(file).size(), 0xFFFFFFFF - 1), "x.npy", "<false:>"},
  };
  for (const Row& row : rows) EXPECT_EQ(find(row.archive, row.name), row.found) << row.label;
}

const char* const kSphereMembers[] = {"word_hash.npy",    "word_node.npy",   "xyz.npy",
                                      "cell_id_1024.npy", "tangent_src.npy", "tangent_dst_gf.npy"};
const char* const kForms[] = {"sphere_stored.npz", "sphere_deflated.npz", "sphere_zip64.npz",
                              "sphere_zip64_deflated.npz"};

// Each test gets a fresh temporary directory and writes the fixture archives into it first.
struct FixtureArchives : ::testing::Test {
  platform::TempDir dir{"sphere"};
  void SetUp() override { ASSERT_TRUE(sphere_test::make_fixtures(dir.path)); }
};

TEST_F(FixtureArchives, EveryFormGivesTheSamePayloads) {
  const std::string reference = sphere_test::fixture_bytes(dir.path, "sphere_stored.npz");
  for (const char* form : kForms) {
    const std::string archive = sphere_test::fixture_bytes(dir.path, form);
    ASSERT_FALSE(archive.empty()) << form;
    for (const char* name : kSphereMembers) {
      const std::string payload = find(archive, name);
      EXPECT_EQ(payload, find(reference, name)) << form << " " << name;
      EXPECT_EQ(payload.find("<false"), std::string::npos) << form << " " << name;
    }
  }
  // The descriptor fixture is expected to give false for both members looked up.
  const std::string descriptor = sphere_test::fixture_bytes(dir.path, "sphere_descriptor.npz");
  EXPECT_EQ(find(descriptor, "word_hash.npy"), "<false:>");
  EXPECT_EQ(find(descriptor, "xyz.npy"), "<false:>");
}

// Every prefix of a good archive gives either the whole payload or false.
TEST_F(FixtureArchives, TruncatedAtEveryLength) {
  for (const char* form : kForms) {
    const std::string archive = sphere_test::fixture_bytes(dir.path, form);
    std::vector<std::string> full;
    for (const char* name : kSphereMembers) full.push_back(find(archive, name));
    for (std::size_t length = 0; length < archive.size(); ++length) {
      const std::string cut = archive.substr(0, length);  // a copy, so ASan sees reads past it
      for (std::size_t m = 0; m < full.size(); ++m) {
        std::string payload;
        // A success on a cut archive must give the same payload as the uncut one.
        if (npz_find_member(cut, kSphereMembers[m], payload)) {
          ASSERT_EQ(payload, full[m]) << form << " cut at " << length;
        } else {
          ASSERT_TRUE(payload.empty()) << form << " cut at " << length;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orlem
