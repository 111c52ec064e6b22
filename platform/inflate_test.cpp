#include "platform/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace platform {
namespace {

// A raw DEFLATE stream, as a ZIP member holds it.
std::string deflate_raw(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string sample(std::size_t size) {
  std::string bytes;
  uint32_t state = 12345;
  while (bytes.size() < size) {
    state = state * 1103515245 + 12345;
    // Mostly repetitive text with some noise, so that it compresses well but not trivially.
    bytes += (state >> 16) % 7 == 0 ? static_cast<char>(state >> 8) : "word "[bytes.size() % 5];
  }
  return bytes;
}

class InflateRaw : public ::testing::Test {
 protected:
  const std::string plain_ = sample(300000);  // larger than one output chunk
  const std::string packed_ = deflate_raw(plain_);
};

TEST_F(InflateRaw, RoundTripsDataDeflatedByZlib) {
  ASSERT_LT(packed_.size(), plain_.size());
  EXPECT_EQ(inflate_raw(packed_, plain_.size()), plain_);
  EXPECT_EQ(inflate_raw(packed_, SIZE_MAX), plain_);
  EXPECT_EQ(inflate_raw(deflate_raw(""), 0), "");
  EXPECT_EQ(inflate_raw(deflate_raw("abc"), 3), "abc");
}

TEST_F(InflateRaw, RefusesOutputPastTheCap) {
  EXPECT_FALSE(inflate_raw(packed_, plain_.size() - 1).has_value());
  EXPECT_FALSE(inflate_raw(packed_, 0).has_value());
  EXPECT_FALSE(inflate_raw(deflate_raw("abc"), 2).has_value());
  // A small stream that expands a lot is stopped at the cap, not inflated whole.
  std::string bomb = deflate_raw(std::string(50 * 1000 * 1000, 'x'));
  ASSERT_LT(bomb.size(), 100000u);
  EXPECT_FALSE(inflate_raw(bomb, 1000000).has_value());
}

TEST_F(InflateRaw, RefusesTruncatedAndBrokenStreams) {
  EXPECT_FALSE(inflate_raw("", 100).has_value());
  EXPECT_FALSE(inflate_raw(std::string_view(packed_).substr(0, packed_.size() / 2), SIZE_MAX)
                   .has_value());
  EXPECT_FALSE(inflate_raw(std::string_view(packed_).substr(0, packed_.size() - 1), SIZE_MAX)
                   .has_value());
  // Block type 3 is reserved: the stream is invalid from its first byte.
  EXPECT_FALSE(inflate_raw("\xFF\xFF\xFF\xFF", 100).has_value());
  // A zlib-wrapped stream is not raw DEFLATE.
  uLongf size = compressBound(plain_.size());
  std::string wrapped(size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(wrapped.data()), &size,
                     reinterpret_cast<const Bytef*>(plain_.data()), plain_.size()),
            Z_OK);
  wrapped.resize(size);
  EXPECT_FALSE(inflate_raw(wrapped, SIZE_MAX).has_value());
}

}  // namespace
}  // namespace platform
