/*
 * Fills the template "/tmp/vesk-<tag>-XXXXXX" through mkostemp or mkdtemp, which replace the six
 * Xs and create the entry. The scoped types keep the returned path and remove it in their
 * destructors, where "" means nothing was made.
 */
#include "platform/temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

// The template as a writable NUL-terminated buffer; empty when the tag could
// not be part of one file name.
std::vector<char> name_template(std::string_view tag) {
  // A slash would place the name in another folder ("a/b", "../x"), and a NUL would end the C
  // string early.
  if (tag.find('/') != std::string_view::npos || tag.find('\0') != std::string_view::npos) return {};
  std::string name = "/tmp/vesk-";
  name.append(tag);
  name.append("-XXXXXX");
  // The + 1 copies the terminating NUL that the C calls need, into a buffer they are allowed to
  // overwrite.
  return std::vector<char>(name.c_str(), name.c_str() + name.size() + 1);
}

}  // namespace

std::string make_temp_file(std::string_view tag) {
  std::vector<char> name = name_template(tag);
  if (name.empty()) return "";
  // O_CLOEXEC keeps the descriptor out of any program started by exec before it is closed.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "";
  ::close(fd);
  return std::string(name.data());
}

std::string make_temp_dir(std::string_view tag) {
  std::vector<char> name = name_template(tag);
  if (name.empty()) return "";
  if (::mkdtemp(name.data()) == nullptr) return "";
  return std::string(name.data());
}

TempDir::TempDir(std::string_view tag) : path(make_temp_dir(tag)) {}

TempDir::~TempDir() {
  if (!path.empty()) remove_tree(path);
}

TempFile::TempFile(std::string_view tag) : path(make_temp_file(tag)) {}

TempFile::~TempFile() {
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace platform
