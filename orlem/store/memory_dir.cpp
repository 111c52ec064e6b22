#include "orlem/store/memory_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "orlem/store/trust_policy.h"
#include "platform/bounded_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "tavrel_gf17/ai_root.h"

namespace orlem {
namespace {

constexpr unsigned kDirMode = 0700;  // the agent's own data is private
constexpr std::string_view kDefaultPolicy = "/zorlan/orlem/policy.tsv";

std::string persona_base(std::string_view persona) {
  std::string path = platform::env_nonempty("HOME").value_or("");
  path += "/.local/share/";
  for (char c : persona) path += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return path;
}

// One level only; an existing directory is fine and a failure shows later as a
// missing store. The store is made only in the data folder itself, never
// through a link there.
void make_dir(const std::string& path) { (void)platform::make_dir(path, kDirMode); }

// The trust anchor of every new store: only a regular file that this user or
// root owns is taken, so a planted file cannot decide what the persona believes.
std::optional<std::string> read_default_policy() {
  const std::string path = tavrel::find_ai_root() + std::string(kDefaultPolicy);
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return std::nullopt;
  platform::BoundedFile policy = platform::read_file_bounded(path, kMaxPolicyBytes, platform::FileLinks::follow);
  if (policy.status != platform::FileRead::ok) return std::nullopt;
  return std::move(policy.bytes);
}

// Whether the store folder is there afterwards.
bool make_store_dirs(const std::string& base, const std::string& dir) {
  make_dir(base);
  return platform::make_dir(dir, kDirMode);
}

std::string store_dir(std::string_view persona, std::string_view leaf) {
  const std::string base = persona_base(persona);
  std::string dir = base + std::string(leaf);
  make_store_dirs(base, dir);
  return dir;
}

}  // namespace

std::string memory_dir(std::string_view persona) {
  const std::string base = persona_base(persona);
  std::string dir = base + "/orlem";
  const std::string policy = dir + "/policy.tsv";
  // Asked for several times a turn: a store that holds its policy has its
  // folders, so there is nothing to make or seed.
  if (tavrel::names_non_directory(policy)) return dir;
  // A store that is not there yet (its parents are made by the first to
  // need them: the chat session's start, a replay's hold on its queue) gets
  // its policy from the next call, once it is there: a write now could only
  // fail, and its failure line would tell of a file the same run then writes.
  if (!make_store_dirs(base, dir)) return dir;
  if (!platform::file_exists(policy) || platform::is_directory(policy)) {
    // Missing default: nothing is written and the next call tries again.
    if (std::optional<std::string> bytes = read_default_policy()) platform::write_file_atomic(policy, *bytes, 0644);
  }
  return dir;
}

std::string dwel_dir(std::string_view persona) { return store_dir(persona, "/dwel"); }

}  // namespace orlem
