#include "orlem/sphere/npz_reader.h"

#include <cmath>
#include <optional>

#include "platform/inflate.h"

namespace orlem {
namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Tag = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// Little-endian reads; the caller has checked that the bytes are there.
std::uint64_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct LocalHeader {
  std::uint16_t method = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::string_view name;
  std::size_t data_start = 0;
};

// The ZIP64 record, when one with its 16 data bytes lies inside the extra field,
// gives both sizes; otherwise the marker value stays the size.
void read_zip64_sizes(std::string_view extra, LocalHeader& header) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const auto tag = static_cast<std::uint16_t>(read_le(extra, at, 2));
    const std::size_t size = static_cast<std::size_t>(read_le(extra, at + 2, 2));
    if (tag == kZip64Tag && size >= 16 && extra.size() - (at + 4) >= 16) {
      header.uncompressed = read_le(extra, at + 4, 8);
      header.compressed = read_le(extra, at + 12, 8);
      return;
    }
    at += 4 + size;
    if (at > extra.size()) return;
  }
}

// The local header at pos, with its data lying wholly inside the archive.
std::optional<LocalHeader> read_local_header(std::string_view archive, std::size_t pos) {
  if (archive.size() - pos < kLocalHeaderSize || archive.substr(pos, 4) != std::string_view("PK\x03\x04", 4)) {
    return std::nullopt;
  }
  LocalHeader header;
  header.method = static_cast<std::uint16_t>(read_le(archive, pos + 8, 2));
  header.compressed = read_le(archive, pos + 18, 4);
  header.uncompressed = read_le(archive, pos + 22, 4);
  const std::size_t name_length = static_cast<std::size_t>(read_le(archive, pos + 26, 2));
  const std::size_t extra_length = static_cast<std::size_t>(read_le(archive, pos + 28, 2));
  header.data_start = pos + kLocalHeaderSize + name_length + extra_length;
  if (header.data_start > archive.size()) return std::nullopt;
  header.name = archive.substr(pos + kLocalHeaderSize, name_length);
  if (header.compressed == kZip64Marker) {
    read_zip64_sizes(archive.substr(pos + kLocalHeaderSize + name_length, extra_length), header);
  }
  // A size that does not fit in a signed 64-bit number counts as negative.
  if (header.compressed > static_cast<std::uint64_t>(INT64_MAX) ||
      header.compressed > archive.size() - header.data_start) {
    return std::nullopt;
  }
  return header;
}

}  // namespace

bool npz_find_member(std::string_view archive, std::string_view name, std::string& payload) {
  payload.clear();
  std::size_t pos = 0;
  for (;;) {
    const std::optional<LocalHeader> header = read_local_header(archive, pos);
    if (!header) return false;
    const std::string_view data = archive.substr(header->data_start, header->compressed);
    if (header->name != name) {
      pos = header->data_start + data.size();  // always past this header, so the walk ends
      continue;
    }
    if (header->method == kStored) return npy_read(data, payload);
    if (header->method != kDeflated || header->uncompressed > kMaxMemberBytes) return false;
    // The output grows as it is inflated, so a forged size costs no memory.
    const std::optional<std::string> inflated =
        platform::inflate_raw(data, static_cast<std::size_t>(header->uncompressed));
    if (!inflated || inflated->size() != header->uncompressed) return false;
    return npy_read(*inflated, payload);
  }
}

bool npy_read(std::string_view file, std::string& payload) {
  if (file.size() < 10) return false;
  const auto major = static_cast<unsigned char>(file[6]);
  std::uint64_t start = 0;
  if (major == 1) {
    start = 10 + read_le(file, 8, 2);
  } else if ((major == 2 || major == 3) && file.size() >= 12) {
    start = 12 + read_le(file, 8, 4);
  } else {
    return false;
  }
  if (start > file.size()) return false;
  payload.append(file.substr(static_cast<std::size_t>(start)));
  return true;
}

double load_f32le(std::string_view bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0.0;
  const auto bits = static_cast<std::uint32_t>(read_le(bytes, static_cast<std::size_t>(offset), 4));
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const double mantissa = static_cast<double>(bits & 0x7FFFFF);
  const double value = exponent == 0 ? std::ldexp(mantissa, -149) : std::ldexp(mantissa + 8388608.0, exponent - 150);
  return (bits & 0x80000000u) ? -value : value;
}

}  // namespace orlem
