#include "platform/inflate.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <zlib.h>

namespace platform {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Ends the zlib stream on every path out of inflate_raw.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

std::optional<std::string> inflate_raw(std::string_view compressed, std::size_t max_out) {
  InflateStream stream;
  // Negative window bits: a raw DEFLATE stream, no zlib header or trailer.
  if (inflateInit2(&stream.z, -15) != Z_OK) return std::nullopt;
  stream.open = true;

  // Room for one byte past the cap, so that a stream that would pass it shows itself.
  const std::size_t limit = max_out == SIZE_MAX ? max_out : max_out + 1;
  std::string out;
  std::size_t in_pos = 0;
  for (;;) {
    if (stream.z.avail_in == 0 && in_pos < compressed.size()) {
      // zlib counts input in uInt; longer input is fed in pieces.
      std::size_t piece = std::min<std::size_t>(compressed.size() - in_pos, UINT_MAX);
      stream.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + in_pos));
      stream.z.avail_in = static_cast<uInt>(piece);
      in_pos += piece;
    }
    std::size_t room = std::min(kChunk, limit - out.size());
    if (room == 0) return std::nullopt;  // more output than max_out
    std::size_t before = out.size();
    out.resize(before + room);
    stream.z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.z.avail_out = static_cast<uInt>(room);
    int status = inflate(&stream.z, Z_NO_FLUSH);
    std::size_t produced = room - stream.z.avail_out;
    out.resize(before + produced);
    if (out.size() > max_out) return std::nullopt;
    if (status == Z_STREAM_END) return out;  // bytes after the final block are not read
    if (status == Z_BUF_ERROR) {
      // No progress was possible: with all input given, the stream is cut short.
      if (stream.z.avail_in == 0 && in_pos == compressed.size()) return std::nullopt;
      continue;
    }
    if (status != Z_OK) return std::nullopt;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
    if (produced == 0 && stream.z.avail_in == 0 && in_pos == compressed.size()) {
      return std::nullopt;  // input used up before the final block
    }
  }
}

}  // namespace platform
