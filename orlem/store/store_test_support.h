#pragma once
// For tests of code that keeps a persona's memory: a fresh HOME holding the
// folder that persona stores live in, removed with everything in it when the
// test ends; a repository due for git's own upkeep; what git left in one; and
// upkeeps run beside the test to their end.

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orlem/store/memory_git.h"
#include "orlem/store/store_upkeep.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace orlem::store_test {

struct FreshHome {
  platform::TempDir home{"store-home"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  bool ready = !home.path.empty() && platform::make_dirs(home.path + "/.local/share");
};

// git's id of a blob of these bytes.
inline std::string blob_id(std::string_view bytes) {
  std::string object = "blob " + std::to_string(bytes.size());
  object += '\0';
  object += bytes;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(object.data(), object.size(), digest, &size, EVP_sha1(), nullptr) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned int i = 0; i < size; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 15];
  }
  return id;
}

// Commits two new notes into the repository (made if need be) and puts it
// past git's upkeep threshold with the fewest objects: git counts loose
// objects in one folder, objects/17, and takes the repository for due once
// that holds more than gc.auto / 256 of them (rounded up), so with gc.auto 1
// in the repository's own settings two notes whose objects land there are
// enough. False when a commit was not made.
inline bool commit_past_upkeep_threshold(const std::string& repository) {
  const std::string notes = repository + "/notes";
  if (!platform::make_dirs(notes)) return false;
  int written = 0;
  for (int n = 0; written < 2; ++n) {
    const std::string path = notes + "/" + std::to_string(n);
    const std::string note = "note " + std::to_string(n) + "\n";
    if (!blob_id(note).starts_with("17") || platform::file_exists(path)) continue;
    if (!platform::write_file(path, note)) return false;
    ++written;
  }
  if (!memory_git_commit(repository, "notes").made) return false;
  const std::string config = repository + "/.git/config";
  const std::string settings = platform::read_file(config).value_or("");
  const std::string low = "[gc]\n\tauto = 1\n";
  return settings.find(low) != std::string::npos || platform::write_file(config, settings + low);
}

// What git keeps of a repository's objects, read from its folder: "<n>
// packs, loose" or "<n> packs, none loose".
inline std::string objects_of(const std::string& repository) {
  const std::string objects = repository + "/.git/objects";
  const auto names = [](const std::string& folder) {
    return platform::list_directory_sorted(folder).value_or(std::vector<std::string>{});
  };
  bool loose = false;
  for (const std::string& name : names(objects)) {
    const bool fan_out = name.size() == 2 && std::isxdigit(static_cast<unsigned char>(name[0])) &&
                         std::isxdigit(static_cast<unsigned char>(name[1]));
    if (fan_out && !names(objects + "/" + name).empty()) loose = true;
  }
  int packs = 0;
  for (const std::string& name : names(objects + "/pack")) packs += name.ends_with(".pack") ? 1 : 0;
  return std::to_string(packs) + " packs, " + (loose ? "loose" : "none loose");
}

// What a git that was ended leaves in a repository if it could not clean up:
// lock files anywhere in .git, gc.pid, and temporary files of a pack being
// written (tmp_*, .tmp-*), as paths below .git in byte order. The loose
// objects' folders hold none of them and are not listed.
inline std::string git_leftovers(const std::string& repository) {
  std::vector<std::string> found;
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    const std::string full = repository + "/.git" + (folder.empty() ? "" : "/" + folder);
    for (const std::string& name : platform::list_directory_sorted(full).value_or(std::vector<std::string>{})) {
      const std::string path = folder.empty() ? name : folder + "/" + name;
      struct stat info{};
      if (::lstat((full + "/" + name).c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        if (!(folder == "objects" && name.size() == 2)) folders.push_back(path);
      } else if (name.ends_with(".lock") || name == "gc.pid" || name.starts_with("tmp_") || name.starts_with(".tmp-")) {
        found.push_back(path);
      }
    }
  }
  std::sort(found.begin(), found.end());
  std::string listed;
  for (const std::string& path : found) listed += (listed.empty() ? "" : " ") + path;
  return listed;
}

// Runs an upkeep of the repository beside the test and waits for its end,
// looking at it as the agent's loop does. The outer bound only ends a test
// whose upkeep never ends: not_run then.
inline MemoryUpkeep upkeep_to_its_end(const std::string& repository, double limit_s) {
  MemoryUpkeepJob job;
  if (!memory_git_upkeep_start(job, repository, limit_s)) return {};
  for (int look = 0; look < 60000; ++look) {
    if (std::optional<MemoryUpkeep> ended = memory_git_upkeep_look(job)) return *ended;
    ::usleep(10000);
  }
  return {};
}

// Waits for the end of the store's upkeep that runs beside the test, looking
// at it as the agent's loop does; false when it never ended.
inline bool store_upkeep_waited() {
  for (int look = 0; look < 60000 && store_upkeep_running(); ++look) {
    store_upkeep_look();
    if (store_upkeep_running()) ::usleep(10000);
  }
  return !store_upkeep_running();
}

}  // namespace orlem::store_test
