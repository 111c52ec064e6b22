#pragma once
// Shared by the tests of the planning tools: the persona they run as, a fresh
// HOME whose memory store they may use, and a folder in which nothing can be
// created or renamed (also for root, who ignores mode bits).

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "env/base/persona_name.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "testing/git_history.h"
#include "testing/test_server.h"

namespace tools::planning_test {

struct PlanningHome {
  explicit PlanningHome(const std::string& persona) : old_persona(base::current_persona_name()) {
    base::set_shared_bot_name(persona);
  }
  ~PlanningHome() { base::set_shared_bot_name(old_persona); }
  PlanningHome(const PlanningHome&) = delete;
  PlanningHome& operator=(const PlanningHome&) = delete;

  std::string store(const std::string& persona_lower) const {
    return home.path + "/.local/share/" + persona_lower + "/orlem";
  }

  std::string old_persona;
  platform::TempDir home{"planhome"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
};

// While it lives, no entry of the folder can be made, removed or renamed.
struct FrozenDir {
  explicit FrozenDir(std::string dir) : path(std::move(dir)) {
    if (::geteuid() != 0) {
      frozen = ::chmod(path.c_str(), 0500) == 0;
      return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      frozen = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  ~FrozenDir() {
    if (!frozen) return;
    if (::geteuid() != 0) {
      ::chmod(path.c_str(), 0700);
      return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  FrozenDir(const FrozenDir&) = delete;
  FrozenDir& operator=(const FrozenDir&) = delete;

  std::string path;
  bool frozen = false;
};

// The subjects of the store's commits, newest first; empty without a repository.
inline std::string commit_subjects(const std::string& store) {
  return vesk_testing::git_output(store, "log --format=%s");
}

}  // namespace tools::planning_test
