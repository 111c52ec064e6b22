#include "platform/bounded_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/line_gatherer.h"

namespace platform {
namespace {

constexpr std::size_t kChunkBytes = 65536;

std::string over_cap(std::size_t cap) { return "over " + std::to_string(cap) + " bytes"; }

void note_outcome(const std::string& path, FileRead status, std::string_view why, std::size_t cap, FileNotes notes) {
  if (!file_refused(status) || notes == FileNotes::quiet) return;
  note_file_refused(path, status == FileRead::too_big ? over_cap(cap) : std::string(why));
}

struct ReadFile {
  OpenFile file;
  FileRead status = FileRead::missing;
};

ReadFile open_regular(const std::string& path, FileLinks links) {
  ReadFile read;
  read.file = open_file(path, FileAccess::read, links);
  if (read.file.status == FileOpened::ok) read.status = FileRead::ok;
  if (read.file.status == FileOpened::refused && read.file.link && watched_for_mends(path)) {
    // A link put where a refused file stood is the user's mend: its target is
    // never read, the keep-away is lifted, and the file reads as gone, so its
    // writer's atomic rewrite puts the run's file in the link's place.
    lift_keep_away(path);
    return read;
  }
  if (read.file.status == FileOpened::refused) {
    read.status = read.file.failed ? FileRead::unreadable : FileRead::not_regular;
  }
  return read;
}

// A read that failed half-way: what the file holds was not seen, so it is
// refused as one that could not be opened.
FileRead read_failed(const std::string& path, ReadFile& read) {
  read.file.why = std::strerror(errno);
  keep_away(path, read.file.why);
  return FileRead::unreadable;
}

// One read, retried when a signal cut it short; -1 on failure.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads until the end of the file or `limit` bytes; false on a failed read.
bool read_up_to(const OpenFile& file, std::size_t limit, std::string& bytes) {
  char buffer[kChunkBytes];
  while (bytes.size() < limit) {
    const std::size_t room = limit - bytes.size();
    const ssize_t n = read_some(file.fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// A file past its kind's cap is the user's all the same: what lies past the
// cap was never seen, so nothing rewrites it from what was.
FileRead too_big(const std::string& path, std::size_t cap) {
  keep_away(path, over_cap(cap));
  return FileRead::too_big;
}

FileRead read_capped(const std::string& path, ReadFile& read, std::size_t max_bytes, std::string& bytes) {
  const OpenFile& file = read.file;
  if (file.size < 0 || static_cast<unsigned long long>(file.size) > max_bytes) return too_big(path, max_bytes);
  bytes.reserve(static_cast<std::size_t>(file.size));
  // One byte past the cap tells a file that grew since the check.
  const std::size_t limit = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  if (!read_up_to(file, limit, bytes)) return read_failed(path, read);
  return bytes.size() > max_bytes ? too_big(path, max_bytes) : FileRead::ok;
}

// A file read whole, or found gone, has nothing left unseen: a rewrite that
// its reader makes from it loses nothing.
void lift_when_clean(const std::string& path, FileRead status) {
  if (status == FileRead::ok || status == FileRead::missing) lift_keep_away(path);
}

// The status stands; the bytes go with any status but ok.
BoundedFile finished(const std::string& path, const ReadFile& read, FileRead status, std::string bytes,
                     std::size_t cap, FileNotes notes) {
  BoundedFile result;
  result.status = status;
  if (status == FileRead::ok) result.bytes = std::move(bytes);
  note_outcome(path, status, read.file.why, cap, notes);
  return result;
}

// Coarser than any time stamp a file system keeps (whole seconds on some,
// two on FAT): a file modified longer ago than this before it was read
// cannot change again without a new time stamp.
constexpr int64_t kSettleNs = 2'000'000'000;

int64_t nanos_of(const struct timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// The file system's own clock, never the program's clock seam: time stamps
// come from it.
int64_t file_clock_now_ns() {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanos_of(now);
}

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
  identity.modified_ns = nanos_of(info.st_mtim);
  identity.changed_ns = nanos_of(info.st_ctim);
  // An old modification time can be put back; the change time cannot.
  identity.settled = std::max(identity.modified_ns, identity.changed_ns) <= file_clock_now_ns() - kSettleNs;
  return identity;
}

bool same_version(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns;
}

}  // namespace

BoundedFile read_file_bounded(const std::string& path, std::size_t max_bytes, FileLinks links, FileNotes notes) {
  ReadFile read = open_regular(path, links);
  std::string bytes;
  const FileRead status = read.status == FileRead::ok ? read_capped(path, read, max_bytes, bytes) : read.status;
  lift_when_clean(path, status);
  return finished(path, read, status, std::move(bytes), max_bytes, notes);
}

std::optional<std::string> read_mended(const std::string& path, std::size_t max_bytes) {
  if (!watched_for_mends(path)) return std::nullopt;
  BoundedFile file = read_file_bounded(path, max_bytes);
  if (file.status != FileRead::ok || is_run_version(path, file.bytes)) return std::nullopt;
  return std::move(file.bytes);
}

BoundedFile read_file_head(const std::string& path, std::size_t max_bytes, FileLinks links) {
  ReadFile read = open_regular(path, links);
  std::string bytes;
  FileRead status = read.status;
  if (status == FileRead::ok && !read_up_to(read.file, max_bytes, bytes)) status = read_failed(path, read);
  return finished(path, read, status, std::move(bytes), max_bytes, FileNotes::log);
}

FileRead read_lines_bounded(const std::string& path, std::size_t max_line_bytes,
                            const std::function<void(std::string_view)>& on_line, FileLinks links) {
  ReadFile read = open_regular(path, links);
  if (read.status != FileRead::ok) {
    note_outcome(path, read.status, read.file.why, 0, FileNotes::log);
    lift_when_clean(path, read.status);
    return read.status;
  }

  LineGatherer lines(max_line_bytes, on_line);
  FileRead status = FileRead::ok;
  char buffer[kChunkBytes];
  for (;;) {
    const ssize_t n = read_some(read.file.fd, buffer, sizeof buffer);
    if (n < 0) status = read_failed(path, read);
    if (n <= 0) break;
    lines.take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  note_outcome(path, status, read.file.why, 0, FileNotes::log);
  lift_when_clean(path, status);
  if (status == FileRead::ok) lines.finish();
  lines.note_dropped(path);
  return status;
}

FileVersion read_file_if_changed(const std::string& path, std::size_t max_bytes, const FileIdentity& known,
                                 FileLinks links) {
  FileVersion version;
  ReadFile read = open_regular(path, links);
  struct stat info{};
  if (read.status == FileRead::ok && ::fstat(read.file.fd, &info) != 0) read.status = read_failed(path, read);
  if (read.status == FileRead::ok) {
    version.identity = identity_of(info);
    if (known.settled && same_version(known, version.identity) &&
        static_cast<uint64_t>(version.identity.size) <= max_bytes) {
      version.unchanged = true;
      lift_when_clean(path, FileRead::ok);
      version.file = finished(path, read, FileRead::ok, {}, max_bytes, FileNotes::log);
      return version;
    }
  }
  std::string bytes;
  const FileRead status = read.status == FileRead::ok ? read_capped(path, read, max_bytes, bytes) : read.status;
  lift_when_clean(path, status);
  // Bytes that are not the size the identity tells were written while read.
  if (status != FileRead::ok || static_cast<int64_t>(bytes.size()) != version.identity.size)
    version.identity.settled = false;
  version.file = finished(path, read, status, std::move(bytes), max_bytes, FileNotes::log);
  return version;
}

bool still_version(const std::string& path, const FileIdentity& known) {
  struct stat info{};
  if (!known.settled || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && same_version(known, identity_of(info));
}

bool file_holds(const std::string& path, std::string_view bytes) {
  const ReadFile read = open_regular(path, FileLinks::refuse);
  if (read.status != FileRead::ok || read.file.size < 0 || static_cast<uint64_t>(read.file.size) != bytes.size())
    return false;
  std::string held;
  return read_up_to(read.file, bytes.size() + 1, held) && held == bytes;
}

}  // namespace platform
