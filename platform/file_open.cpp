#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/file_roots.h"
#include "platform/output.h"

namespace platform {
namespace {

constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kLinkedFolder = "its folder is a link";
constexpr std::string_view kFolderInLink = "its folder is inside a link";
constexpr std::string_view kFolderFailed = "its folder: ";
constexpr std::string_view kIsLink = "a link where a folder should be";
constexpr std::string_view kInLink = "inside a folder that is a link";
constexpr std::string_view kOutside = "outside its folder";
constexpr std::string_view kDanglingOnTheWay = "a folder on its way is a link that leads nowhere";
constexpr std::string_view kAboveRoot = "its \"..\" leads above the folder it is kept in";
// Files told in the run: a handful in practice, but a full disk fails every
// write of every file, so the record is bounded, and at its bound telling
// stops: starting the record over would tell the same files again.
constexpr std::size_t kMaxFilesTold = 4096;

struct FilesTold {
  std::set<std::string> paths;
  bool bound_told = false;
};

FilesTold& files_told() {
  static FilesTold told;
  return told;
}

// True only the first time the file is met in the run, when its line is due.
bool tell_file_once(const std::string& path) {
  FilesTold& told = files_told();
  if (told.paths.contains(path)) return false;
  if (told.paths.size() >= kMaxFilesTold) {
    if (!told.bound_told) warning_line("files: more than 4096 files refused or failed; no more are told");
    told.bound_told = true;
    return false;
  }
  told.paths.insert(path);
  return true;
}

// Each path with why its read failed.
std::map<std::string, std::string>& kept_away_paths() {
  static std::map<std::string, std::string> paths;
  return paths;
}

// The version of a watched file that the run wrote last: its size and hash.
struct RunVersion {
  bool known = false;
  std::size_t size = 0;
  std::size_t hash = 0;
};

// Every path kept away from at some time in the run, for the rest of it.
std::map<std::string, RunVersion>& watched_paths() {
  static std::map<std::string, RunVersion> paths;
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

// What stands at the path is no regular file (a link, a FIFO, a device, a
// folder): it was seen, and is refused for what it is.
OpenFile not_regular() {
  OpenFile file = refusal(kNotRegular);
  file.not_regular = true;
  return file;
}

// A link at the path, not followed.
OpenFile link_at_path() {
  OpenFile file = not_regular();
  file.link = true;
  return file;
}

// What is there but could not be opened is no missing file.
OpenFile failed_open(int error, std::string_view why_before = {}) {
  if (error == ENOENT) return OpenFile{};
  OpenFile file = refusal(std::string(why_before) + std::strerror(error));
  file.failed = true;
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

enum class FolderFault { none, missing, link, in_link, dangling, above, failed };

struct FolderOpen {
  int fd = -1;
  FolderFault fault = FolderFault::none;
  int error = 0;  // of a failed open
};

// A folder to name files from needs only to be searched, not read (a folder
// of mode 0711 still serves); one to list is read.
constexpr int kFolderToName = O_PATH;
constexpr int kFolderToList = O_RDONLY;

// `name` in the folder dir_fd, opened as a folder that is no link itself.
// `holder`: it holds the folder wanted, so a link there means that folder is
// inside a link.
FolderOpen open_unlinked_folder(int dir_fd, const std::string& name, bool holder, int access) {
  FolderOpen opened;
  opened.fd = ::openat(dir_fd, name.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened.fd >= 0) return opened;
  opened.error = errno;
  struct stat info{};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    opened.fault = holder ? FolderFault::in_link : FolderFault::link;
  } else {
    opened.fault = opened.error == ENOENT ? FolderFault::missing : FolderFault::failed;
  }
  return opened;
}

// Whether a path that is not there (a followed open said "no such file")
// lacks it because the first name on its way that is not there is a link
// leading nowhere: a HOME, ~/.local or data folder that is a link to a disk
// not mounted yet is there all the same, never a missing folder.
bool dangles_on_the_way(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string way = path.substr(0, end);
    struct stat info{};
    if (::lstat(way.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode) && ::stat(way.c_str(), &info) != 0) return errno == ENOENT;
    if (end == std::string::npos) return false;
  }
}

// An open with every link followed that said "no such file".
FolderFault not_found(const std::string& path) {
  return dangles_on_the_way(path) ? FolderFault::dangling : FolderFault::missing;
}

// A root, with every link on its way followed.
FolderOpen open_root(const std::string& root, int access) {
  FolderOpen opened;
  opened.fd = ::open(root.c_str(), access | O_DIRECTORY | O_CLOEXEC);
  if (opened.fd >= 0) return opened;
  opened.error = errno;
  opened.fault = opened.error == ENOENT ? not_found(root) : FolderFault::failed;
  return opened;
}

// Makes the root and what is missing above it, links followed as the user
// laid them; `parents` false makes the root alone.
void make_root(const std::string& root, unsigned mode, bool parents) {
  if (parents) {
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
      ::mkdir(root.substr(0, slash).c_str(), static_cast<mode_t>(mode));
    }
  }
  ::mkdir(root.c_str(), static_cast<mode_t>(mode));
}

// The folder, reached from its root (platform/file_roots) one name at a time
// without following a link: a link anywhere below the root, however the path
// spells it, is refused, and ".." never leads above the root. The last
// folder is opened with `access`. With `make`, what is missing on the way is
// made with `mode` (only the last folder unless `parents`).
FolderOpen walk_from_root(const std::string& path, int access, std::optional<unsigned> make = std::nullopt,
                          bool parents = false) {
  const RootedPath rooted = rooted_path(path);
  const int root_access = rooted.below.empty() ? access : kFolderToName;
  FolderOpen at = open_root(rooted.root, root_access);
  if (at.fault == FolderFault::missing && make && (parents || rooted.below.empty())) {
    make_root(rooted.root, *make, parents);
    at = open_root(rooted.root, root_access);
  }
  std::size_t depth = 0;
  for (std::size_t i = 0; at.fd >= 0 && i < rooted.below.size(); ++i) {
    const std::string& name = rooted.below[i];
    const bool last = i + 1 == rooted.below.size();
    const int wanted = last ? access : kFolderToName;
    FolderOpen next;
    if (name == "..") {
      if (depth == 0) {
        next.fault = FolderFault::above;
      } else {
        --depth;
        next.fd = ::openat(at.fd, "..", wanted | O_DIRECTORY | O_CLOEXEC);
        if (next.fd < 0) {
          next.error = errno;
          next.fault = next.error == ENOENT ? FolderFault::missing : FolderFault::failed;
        }
      }
    } else {
      next = open_unlinked_folder(at.fd, name, !last, wanted);
      if (next.fault == FolderFault::missing && make && (parents || last)) {
        (void)::mkdirat(at.fd, name.c_str(), static_cast<mode_t>(*make));  // one made meanwhile is as good
        next = open_unlinked_folder(at.fd, name, !last, wanted);
      }
      ++depth;
    }
    ::close(at.fd);
    at = next;
  }
  return at;
}

FolderOpen open_folder_by_rule(const std::string& path, bool follow, int access) {
  FolderOpen opened;
  if (path.empty() || path.find('\0') != std::string::npos) {
    opened.fault = FolderFault::missing;
    return opened;
  }
  if (follow) {
    opened.fd = ::open(path.c_str(), access | O_DIRECTORY | O_CLOEXEC);
    if (opened.fd < 0) {
      opened.error = errno;
      opened.fault = opened.error == ENOENT ? not_found(path) : FolderFault::failed;
    }
    return opened;
  }
  return walk_from_root(path, access);
}

// The folder's open as a file's: `of_file` words a refusal for a file in it.
OpenFile opened_folder(const FolderOpen& opened, bool of_file) {
  switch (opened.fault) {
    case FolderFault::none: {
      OpenFile folder;
      folder.fd = opened.fd;
      folder.status = FileOpened::ok;
      return folder;
    }
    case FolderFault::missing: return OpenFile{};
    case FolderFault::link: return refusal(of_file ? kLinkedFolder : kIsLink);
    case FolderFault::in_link: return refusal(of_file ? kFolderInLink : kInLink);
    case FolderFault::dangling: return refusal(kDanglingOnTheWay);
    case FolderFault::above: return refusal(kAboveRoot);
    case FolderFault::failed: return failed_open(opened.error, of_file ? kFolderFailed : std::string_view{});
  }
  return OpenFile{};
}

// What the name in the folder holds, looked at without opening it: opening
// some devices does something. Empty when it may be opened (a regular file,
// or nothing yet for a writer); else the refusal, or a missing file.
std::optional<OpenFile> looked_at(int dir_fd, const std::string& name, FileAccess access, bool follow) {
  struct stat info{};
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && access != FileAccess::read) return std::nullopt;
    // A reader that follows links names the file by its whole path, whose
    // folders were not opened: one of them may be a link leading nowhere.
    if (errno == ENOENT && dir_fd == AT_FDCWD && dangles_on_the_way(path_folder(name))) {
      return refusal(kDanglingOnTheWay);
    }
    return failed_open(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    if (!follow) return link_at_path();
    if (::fstatat(dir_fd, name.c_str(), &info, 0) != 0) {
      // A link that leads nowhere is there all the same: never "no file".
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return not_regular();
      return failed_open(errno);
    }
  }
  if (!S_ISREG(info.st_mode)) return not_regular();
  return std::nullopt;
}

OpenFile open_by_rule(const std::string& path, FileAccess access, FileLinks links, unsigned mode) {
  if (path.empty() || path.find('\0') != std::string::npos) return OpenFile{};
  const bool follow = links == FileLinks::follow;
  // The file is named from its folder, opened first by the rule: the folder
  // cannot be swapped for a link in between. A reader that follows links
  // names it by its whole path.
  OpenFile folder;
  std::string name = path;
  if (access != FileAccess::read || !follow) {
    name = path_name(path);
    if (name.empty()) return OpenFile{};
    folder = open_folder_of(path, links);
    if (folder.status != FileOpened::ok) return folder;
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
    if (errno == ELOOP && !follow) return link_at_path();
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return not_regular();
    return failed_open(errno);
  }
  struct stat info{};
  if (::fstat(file.fd, &info) != 0) return failed_open(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  file.size = info.st_size;
  if (access == FileAccess::write && info.st_size > 0 && ::ftruncate(file.fd, 0) != 0) return failed_open(errno);
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed_open(errno);
  file.status = FileOpened::ok;
  return file;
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
    : fd(other.fd),
      status(other.status),
      why(std::move(other.why)),
      size(other.size),
      failed(other.failed),
      not_regular(other.not_regular),
      link(other.link) {
  other.fd = -1;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    status = other.status;
    why = std::move(other.why);
    size = other.size;
    failed = other.failed;
    not_regular = other.not_regular;
    link = other.link;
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
  OpenFile file = open_by_rule(path, access, links, mode);
  if (access == FileAccess::read && file.status == FileOpened::refused && !file.link) keep_away(path, file.why);
  return file;
}

OpenFile open_folder_of(const std::string& path, FileLinks links) {
  return opened_folder(open_folder_by_rule(path_folder(path), links == FileLinks::follow, kFolderToName), true);
}

OpenFile make_folder(const std::string& folder, unsigned mode, bool parents) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return OpenFile{};
  return opened_folder(walk_from_root(folder, kFolderToName, mode, parents), false);
}

OpenFile open_folder(const std::string& folder, FileLinks links) {
  return opened_folder(open_folder_by_rule(folder, links == FileLinks::follow, kFolderToList), false);
}

// Never forgotten while the file stays unread, however many there are: each
// is a file the run met and could not read, so the set grows only with the
// files it opens.
void keep_away(const std::string& path, std::string_view why) {
  kept_away_paths().emplace(path, why);
  // Watched from now on; what the run last wrote there is still told apart
  // when it comes back.
  watched_paths().try_emplace(path);
}

bool kept_away(const std::string& path) { return kept_away_paths().contains(path); }

void lift_keep_away(const std::string& path) {
  // Called for every clean read: most runs keep away from nothing.
  if (!kept_away_paths().empty()) kept_away_paths().erase(path);
}

bool watched_for_mends(const std::string& path) {
  // Asked at every save of a state file: most runs watch nothing.
  return !watched_paths().empty() && watched_paths().contains(path);
}

void note_run_version(const std::string& path, std::string_view bytes) {
  if (watched_paths().empty()) return;
  const auto watched = watched_paths().find(path);
  if (watched != watched_paths().end()) watched->second = {true, bytes.size(), std::hash<std::string_view>{}(bytes)};
}

bool is_run_version(const std::string& path, std::string_view bytes) {
  if (watched_paths().empty()) return false;
  const auto watched = watched_paths().find(path);
  if (watched == watched_paths().end() || !watched->second.known) return false;
  return watched->second.size == bytes.size() && watched->second.hash == std::hash<std::string_view>{}(bytes);
}

bool refused_as_kept_away(const std::string& path) {
  const auto kept = kept_away_paths().find(path);
  if (kept == kept_away_paths().end()) return false;
  note_file_refused(path, kept->second);
  return true;
}

void note_file_refused(const std::string& path, std::string_view why) {
  if (!tell_file_once(path)) return;
  std::string line = "file refused: " + printable(path) + ": ";
  line += why;
  warning_line(line);
}

void note_file_failed(const std::string& path, std::string_view what) {
  if (tell_file_once(path)) note_file_warning(path, what);
}

void forget_files_told() { files_told() = FilesTold{}; }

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
  // The folder itself is reached by the rule: neither it nor a folder between
  // it and its root may be a link.
  const FolderOpen opened = walk_from_root(folder, kFolderToName);
  if (opened.fd < 0) {
    if (opened.fault == FolderFault::link) return refused_inside(named, kLinkedFolder);
    if (opened.fault == FolderFault::in_link) return refused_inside(named, kFolderInLink);
    if (opened.fault == FolderFault::dangling) return refused_inside(named, kDanglingOnTheWay);
    if (opened.fault == FolderFault::above) return refused_inside(named, kAboveRoot);
    return result;
  }
  ::close(opened.fd);
  const std::optional<std::string> root = real_path(folder);
  if (!root) return result;
  struct stat info{};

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
  result.status = FileOpened::ok;
  return result;
}

}  // namespace platform
