/*
 * Plants each kind of hostile thing at a path, names it, and later checks that it is still there
 * unchanged. plant_hostile makes the parent folders first and then creates the thing.
 * still_hostile uses lstat, so it inspects a link itself rather than what it points to. Both link
 * kinds find their target through outside_target, so planting and checking agree on where that
 * target lies.
 */
#include "testing/hostile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace vesk_testing {

const char* hostile_name(Hostile kind) {
  switch (kind) {
    case Hostile::fifo: return "fifo";
    case Hostile::link_to_dev_zero: return "link-to-dev-zero";
    case Hostile::directory: return "directory";
    case Hostile::oversized: return "over-cap";
    case Hostile::link_outside: return "link-outside";
    case Hostile::dangling_link: return "dangling-link";
  }
  return "?";
}

std::string outside_target(const std::string& path) {
  const std::string folder = platform::path_folder(path);
  // Joins the folder's folder with "outside-", the folder's name, "-" and the path's name, so
  // planted paths with different folders or names get different targets.
  return platform::path_folder(folder) + "/outside-" + platform::path_name(folder) + "-" + platform::path_name(path);
}

bool plant_hostile(const std::string& path, Hostile kind, std::size_t cap) {
  const std::size_t slash = path.rfind('/');
  // With no slash, or with the only slash at position 0, there is no parent folder to make.
  if (slash != std::string::npos && slash > 0 && !platform::make_dirs(path.substr(0, slash))) return false;
  const std::string target = outside_target(path);
  switch (kind) {
    case Hostile::fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Hostile::link_to_dev_zero: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Hostile::directory: return platform::make_dirs(path);
    case Hostile::oversized: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      // Extending with ftruncate leaves a hole, so a cap of 1000 gives a 1001-byte file with no
      // data written.
      const bool sized = ::ftruncate(fd, static_cast<off_t>(cap) + 1) == 0;
      // The descriptor is closed even when sizing failed, and both steps must succeed.
      return ::close(fd) == 0 && sized;
    }
    case Hostile::link_outside:
      // The outside file is written before the link, and a failed write makes no link.
      return platform::write_file(target, kOutsideText) && ::symlink(target.c_str(), path.c_str()) == 0;
    case Hostile::dangling_link: return ::symlink(target.c_str(), path.c_str()) == 0;
  }
  return false;
}

std::string refused_line(const std::string& path, Hostile kind, std::size_t cap) {
  return "file refused: " + path + ": " +
         (kind == Hostile::oversized ? "over " + std::to_string(cap) + " bytes" : std::string("not a regular file")) +
         "\n";
}

bool still_hostile(const std::string& path, Hostile kind, std::size_t cap) {
  struct stat info{};
  // A missing path counts as not hostile.
  if (::lstat(path.c_str(), &info) != 0) return false;
  switch (kind) {
    case Hostile::fifo: return S_ISFIFO(info.st_mode);
    // Only the type is checked, not that the link still names /dev/zero.
    case Hostile::link_to_dev_zero: return S_ISLNK(info.st_mode);
    case Hostile::directory: return S_ISDIR(info.st_mode);
    // An exact size of cap + 1 is required, so any truncation or append counts as a change.
    case Hostile::oversized: return S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == cap + 1;
    case Hostile::link_outside:
      return S_ISLNK(info.st_mode) && platform::read_file(outside_target(path)) == kOutsideText;
    case Hostile::dangling_link: return S_ISLNK(info.st_mode) && !platform::file_exists(outside_target(path));
  }
  return false;
}

}  // namespace vesk_testing
