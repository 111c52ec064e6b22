#include "tavrel_gf17/ai_root.h"

#include <sys/stat.h>

#include <optional>

#include "platform/environment.h"
#include "platform/file_roots.h"

namespace tavrel {
namespace {

constexpr std::size_t max_probe_path = 4095;  // this long or longer counts as absent

struct Candidate {
  std::string root;
  std::string laws_dir;
};

std::string home_dir() {
  if (std::optional<std::string> home = platform::env_nonempty("HOME")) return *home;
  if (std::optional<std::string> profile = platform::env_nonempty("USERPROFILE")) return *profile;
  return "";
}

bool holds_root_file(const std::string& laws_dir) {
  return names_non_directory(laws_dir + "/_tavrel_root.gf17");
}

// Both lookups walk the same candidates; only what they return differs. Paths
// are joined by plain concatenation, so a setting ending in "/" gives "//".
Candidate find_candidate() {
  if (std::optional<std::string> value = platform::env_nonempty("VESK_AI_ROOT")) {
    Candidate set{*value, *value + "/vesk/a1"};
    if (holds_root_file(set.laws_dir)) return set;
  }
  if (holds_root_file("vesk/a1")) return {".", "vesk/a1"};
  if (holds_root_file("../vesk/a1")) return {"..", "../vesk/a1"};
  const std::string home = home_dir();
  Candidate installed{home + "/Vesk-Ai", home + "/Vesk-Ai/vesk/a1"};
  if (holds_root_file(installed.laws_dir)) return installed;
  return {home + "/ai/Vesk-Ai", home + "/ai/Vesk-Ai/vesk/a1"};
}

std::optional<Candidate>& held_candidate() {
  static std::optional<Candidate> held;
  return held;
}

// The AI root is the user's choice of place: its files are reached from it
// as from any root.
Candidate named_root(Candidate candidate) {
  platform::name_root("VESK_AI_ROOT", candidate.root);
  return candidate;
}

Candidate current_candidate() {
  const std::optional<Candidate>& held = held_candidate();
  return held ? *held : named_root(find_candidate());
}

}  // namespace

bool names_non_directory(const std::string& path) {
  if (path.empty() || path.size() >= max_probe_path) return false;
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode);
}

std::string find_ai_root() { return current_candidate().root; }

std::string find_laws_dir() { return current_candidate().laws_dir; }

std::string hold_ai_root() {
  held_candidate() = named_root(find_candidate());
  return held_candidate()->root;
}

}  // namespace tavrel
