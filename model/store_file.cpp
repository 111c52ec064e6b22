/*
 * Reads a store file whole under a size cap, keeping a file that is absent apart from one that
 * exists but cannot be taken, and splits store text into pieces at one separator byte.
 */
#include "model/store_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/files.h"

namespace model {

StoreFileRead read_store_file(const std::string& path, std::size_t cap, std::string& out) {
  struct stat info{};
  // Only a stat failure with ENOENT reads as missing; any other error, such as denied access, is
  // unreadable, so a caller never treats rows that exist as absent.
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? StoreFileRead::missing : StoreFileRead::unreadable;
  // A FIFO or a device is never opened: reading it could block or never end.
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > cap) return StoreFileRead::unreadable;
  std::optional<std::string> bytes = platform::read_file(path);
  // The size is checked again after the read because the file can grow between stat and read.
  if (!bytes || bytes->size() > cap) return StoreFileRead::unreadable;
  out += *bytes;
  return StoreFileRead::read;
}

// Example: "a\tb\t" at TAB gives "a", "b" and "": the last find returns npos, so substr takes the
// rest even when it is empty.
std::vector<std::string_view> split_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace model
