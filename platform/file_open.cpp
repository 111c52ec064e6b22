#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/output.h"

namespace platform {
namespace {

constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kLinkedFolder = "its folder is a link";
constexpr std::string_view kOutside = "outside its folder";
// Paths whose refusal was logged; a handful in practice, but never unbounded.
constexpr std::size_t kMaxRememberedRefusals = 256;

std::set<std::string>& logged_refusals() {
  static std::set<std::string> paths;
  return paths;
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

OpenFile refusal(std::string_view why) {
  OpenFile file;
  file.status = FileOpened::refused;
  file.why = why;
  return file;
}

int access_flags(FileAccess access) {
  switch (access) {
    case FileAccess::read: return O_RDONLY;
    case FileAccess::write: return O_WRONLY | O_CREAT;
    case FileAccess::append: return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

struct Folder {
  int fd = -1;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_link(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What the name in the folder holds, looked at without opening it: opening
// some devices does something. Empty when it may be opened (a regular file,
// or nothing yet for a writer); else the refusal, or a missing file.
std::optional<OpenFile> looked_at(int dir_fd, const std::string& name, FileAccess access, bool follow) {
  struct stat info{};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && access != FileAccess::read) return std::nullopt;
    return OpenFile{};
  }
  if (S_ISLNK(info.st_mode)) {
    if (!follow) return refusal(kNotRegular);
    if (::fstatat(dir_fd, name.c_str(), &info, 0) != 0) {
      // A link that leads nowhere is there all the same: never "no file".
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return refusal(kNotRegular);
      return OpenFile{};
    }
  }
  if (!S_ISREG(info.st_mode)) return refusal(kNotRegular);
  return std::nullopt;
}

std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool lies_inside(const std::string& path, const std::string& root, bool may_be_root) {
  if (path == root) return may_be_root;
  if (root == "/") return path.starts_with('/');
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

InsidePath refused_inside(const std::string& named, std::string_view why) {
  note_file_refused(named, why);
  InsidePath result;
  result.status = FileOpened::refused;
  return result;
}

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd(other.fd), status(other.status), why(std::move(other.why)), size(other.size) {
  other.fd = -1;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    status = other.status;
    why = std::move(other.why);
    size = other.size;
    other.fd = -1;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

int OpenFile::release() {
  const int out = fd;
  fd = -1;
  return out;
}

OpenFile open_file(const std::string& path, FileAccess access, FileLinks links, unsigned mode) {
  if (path.empty() || path.find('\0') != std::string::npos) return OpenFile{};
  const bool follow = links == FileLinks::follow;
  // A writer opens its folder first, as no link either, and names the file
  // from there: the folder cannot be swapped for a link in between.
  Folder folder;
  std::string name = path;
  if (access != FileAccess::read) {
    const std::string folder_path = path_folder(path);
    name = path_name(path);
    if (name.empty()) return OpenFile{};
    folder.fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (folder.fd < 0) return !follow && is_link(folder_path) ? refusal(kLinkedFolder) : OpenFile{};
  }
  const int dir_fd = folder.fd >= 0 ? folder.fd : AT_FDCWD;
  if (std::optional<OpenFile> not_opened = looked_at(dir_fd, name, access, follow)) return std::move(*not_opened);

  OpenFile file;
  file.fd = ::openat(dir_fd, name.c_str(),
                     access_flags(access) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW),
                     static_cast<mode_t>(mode));
  if (file.fd < 0) {
    // Swapped since it was looked at: a link, a folder, or a FIFO that nobody
    // reads (a non-blocking open for writing fails there instead of waiting).
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return refusal(kNotRegular);
    return OpenFile{};
  }
  struct stat info{};
  if (::fstat(file.fd, &info) != 0) return OpenFile{};
  if (!S_ISREG(info.st_mode)) return refusal(kNotRegular);
  file.size = info.st_size;
  if (access == FileAccess::write && info.st_size > 0 && ::ftruncate(file.fd, 0) != 0) return OpenFile{};
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return OpenFile{};
  file.status = FileOpened::ok;
  return file;
}

void note_file_refused(const std::string& path, std::string_view why) {
  std::set<std::string>& logged = logged_refusals();
  if (logged.contains(path)) return;
  if (logged.size() >= kMaxRememberedRefusals) logged.clear();
  logged.insert(path);
  std::string line = "file refused: " + printable(path) + ": ";
  line += why;
  warning_line(line);
}

void note_file_used(const std::string& path) { logged_refusals().erase(path); }

std::string path_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string path_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void note_file_warning(const std::string& path, std::string_view what) {
  std::string line = "file " + printable(path) + ": ";
  line += what;
  warning_line(line);
}

InsidePath resolve_inside(const std::string& folder, std::string_view name) {
  InsidePath result;
  if (folder.empty() || name.empty() || folder.find('\0') != std::string::npos ||
      name.find('\0') != std::string_view::npos) {
    return result;
  }
  const std::string named = folder + "/" + std::string(name);
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return result;
  if (S_ISLNK(info.st_mode)) return refused_inside(named, kLinkedFolder);
  const std::optional<std::string> root = real_path(folder);
  if (!S_ISDIR(info.st_mode) || !root) return result;

  if (::lstat(named.c_str(), &info) == 0) {
    std::optional<std::string> target = real_path(named);
    if (!target) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return refused_inside(named, kNotRegular);
      return result;
    }
    if (!lies_inside(*target, *root, false)) return refused_inside(named, kOutside);
    result.path = std::move(*target);
  } else {
    if (errno != ENOENT) return result;
    // Not there yet: it would be made in its parent folder, which must be there.
    const std::optional<std::string> parent = real_path(path_folder(named));
    const std::string leaf = path_name(named);
    if (!parent || leaf.empty() || leaf == "." || leaf == "..") return result;
    if (!lies_inside(*parent, *root, true)) return refused_inside(named, kOutside);
    result.path = *parent == "/" ? "/" + leaf : *parent + "/" + leaf;
  }
  // Where it leads is opened next, and that open keeps the log for its own path.
  if (result.path != named) note_file_used(named);
  result.status = FileOpened::ok;
  return result;
}

}  // namespace platform
