#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/atomic_temp.h"
#include "platform/bounded_file.h"
#include "platform/file_open.h"

namespace platform {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Opens by the rule of file_open; a refusal has its log line, and the caller
// sees only a failed write.
OpenFile opened_for(const std::string& path, FileAccess access, FileLinks links, unsigned mode) {
  OpenFile file = open_file(path, access, links, mode);
  if (file.status == FileOpened::refused) note_file_refused(path, file.why);
  return file;
}

// The folder of a file to be written, opened by the rule of file_open; a
// refusal has its log line, and the caller sees only a failed write.
OpenFile opened_for_folder(const std::string& path) {
  OpenFile folder = open_folder_of(path, FileLinks::refuse);
  if (folder.status == FileOpened::refused) note_file_refused(path, folder.why);
  return folder;
}


// Writes and closes; a full disk may only show at close on some file systems.
bool write_and_close(OpenFile& file, std::string_view bytes) {
  if (!write_all(file.fd, bytes)) return false;
  return ::close(file.release()) == 0;
}

// Removes everything inside the open directory, then nothing else. Entries are
// examined without following links, so a link to another tree removes only the
// link itself.
bool remove_contents(int dir_fd) {
  const int list_fd = ::dup(dir_fd);
  if (list_fd < 0) return false;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return false;
  }
  // The copy shares the caller's place in the folder: from its first entry.
  ::rewinddir(dir);
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info{};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ok = false;
        continue;
      }
      const bool emptied = remove_contents(child);
      ::close(child);
      if (!emptied || ::unlinkat(dir_fd, entry->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(dir_fd, entry->d_name, 0) != 0 && errno != ENOENT) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

unsigned long atomic_counter = 0;

// One line for a write that did not land, with the system's reason, once in
// the run: a full disk fails every write again and again. A file refused
// before has had its line.
void note_write_failed(const std::string& path, int error) {
  note_file_failed(path, std::string("write failed: ") + std::strerror(error));
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
  BoundedFile file = read_file_bounded(path, SIZE_MAX, FileLinks::refuse);
  if (file.status != FileRead::ok) return std::nullopt;
  return std::move(file.bytes);
}

bool append_file(const std::string& path, std::string_view bytes, unsigned mode, FileLinks links) {
  OpenFile file = opened_for(path, FileAccess::append, links, mode);
  if (file.status == FileOpened::missing) note_write_failed(path, ENOENT);
  if (file.status != FileOpened::ok) return false;
  // A write cut short (a full disk, the file-size limit) is taken back to where
  // the file ended, so the next record never glues onto half of this one.
  const off_t start = ::lseek(file.fd, 0, SEEK_END);
  const int fd = file.fd;
  if (!write_all(fd, bytes)) {
    const int error = errno;
    if (start >= 0) (void)::ftruncate(fd, start);
    note_write_failed(path, error);
    return false;
  }
  // A full disk may show only at close; what it took is then taken back through
  // a second descriptor, never through the path, which may name something else
  // by then.
  const int kept = ::dup(fd);
  if (::close(file.release()) == 0) {
    if (kept >= 0) ::close(kept);
    return true;
  }
  const int error = errno;
  if (kept >= 0) {
    if (start >= 0) (void)::ftruncate(kept, start);
    ::close(kept);
  }
  note_write_failed(path, error);
  return false;
}

void ignore_file_size_signal() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool write_file(const std::string& path, std::string_view bytes, unsigned mode, FileLinks links) {
  if (refused_as_kept_away(path)) return false;
  OpenFile file = opened_for(path, FileAccess::write, links, mode);
  if (file.status == FileOpened::missing) note_write_failed(path, ENOENT);
  if (file.status != FileOpened::ok) return false;
  if (write_and_close(file, bytes)) {
    note_run_version(path, bytes);
    return true;
  }
  note_write_failed(path, errno);
  return false;
}

bool write_file_atomic(const std::string& path, std::string_view bytes, unsigned mode) {
  if (path.empty() || path.back() == '/' || path.find('\0') != std::string::npos || refused_as_kept_away(path)) {
    return false;
  }
  // The temporary file is made and renamed from the folder opened once by the
  // rule: nothing lands where a linked folder points, and the folder cannot be
  // swapped for a link in between.
  OpenFile folder = opened_for_folder(path);
  if (folder.status == FileOpened::missing) note_write_failed(path, ENOENT);
  if (folder.status != FileOpened::ok) return false;
  const std::string name = path_name(path);
  // Hidden and unique to this writer, in the target's own directory so the
  // rename stays on one file system. A name left by a dead writer with the same
  // process id is skipped, never reused.
  const std::string stem = atomic_temp_stem(name);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = stem + std::to_string(++atomic_counter);
    fd = ::openat(folder.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    note_write_failed(path, errno);
    return false;
  }
  int error = write_all(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(folder.fd, temp.c_str(), folder.fd, name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(folder.fd, temp.c_str(), 0);
    note_write_failed(path, error);
    return false;
  }
  note_run_version(path, bytes);
  return true;
}

namespace {

// Makes the folder by the rule of file_open; a refusal has its log line.
bool made_folder(const std::string& path, unsigned mode, bool parents) {
  const OpenFile folder = make_folder(path, mode, parents);
  if (folder.status == FileOpened::refused) note_file_refused(path, folder.why);
  return folder.status == FileOpened::ok;
}

}  // namespace

bool make_dirs(const std::string& path, unsigned mode) { return made_folder(path, mode, true); }

bool make_dir(const std::string& path, unsigned mode) { return made_folder(path, mode, false); }

void make_folder_of(const std::string& path, unsigned mode) {
  if (open_folder_of(path).status != FileOpened::missing) return;
  const std::string folder = path_folder(path);
  (void)make_dirs(path_folder(folder), 0700);
  (void)make_dir(folder, mode);
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<unsigned> file_mode(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

bool file_exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

bool remove_tree(const std::string& path) {
  if (path.empty()) return false;
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  const int dir_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return false;
  remove_contents(dir_fd);
  ::close(dir_fd);
  ::rmdir(path.c_str());
  return !file_exists(path);
}

namespace {

// A rename that leaves what stands at its new name alone: the kernel's own
// where the file system has it, else a second name made (which fails on a
// name that is taken) and the first one taken away.
bool rename_never_over(int from_fd, const char* from_name, int to_fd, const char* to_name) {
  if (::renameat2(from_fd, from_name, to_fd, to_name, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(from_fd, from_name, to_fd, to_name, 0) != 0) return false;
  if (::unlinkat(from_fd, from_name, 0) == 0) return true;
  const int error = errno;
  (void)::unlinkat(to_fd, to_name, 0);
  errno = error;
  return false;
}

// Both names from the folders opened by the rule, never by their paths again.
bool rename_by_rule(const std::string& from, const std::string& to, bool replace) {
  const std::string from_name = path_name(from);
  const std::string to_name = path_name(to);
  if (from_name.empty() || to_name.empty() || from.find('\0') != std::string::npos ||
      to.find('\0') != std::string::npos || refused_as_kept_away(to)) {
    return false;
  }
  const OpenFile from_folder = opened_for_folder(from);
  if (from_folder.status != FileOpened::ok) return false;
  const OpenFile to_folder = opened_for_folder(to);
  if (to_folder.status != FileOpened::ok) return false;
  if (replace) return ::renameat(from_folder.fd, from_name.c_str(), to_folder.fd, to_name.c_str()) == 0;
  return rename_never_over(from_folder.fd, from_name.c_str(), to_folder.fd, to_name.c_str());
}

}  // namespace

bool rename_path(const std::string& from, const std::string& to) { return rename_by_rule(from, to, true); }

bool rename_to_new(const std::string& from, const std::string& to) { return rename_by_rule(from, to, false); }

}  // namespace platform
