#include "platform/environment.h"

#include <cstring>

extern char** environ;

namespace platform {

// Walks environ itself: with duplicate names getenv may return any of them,
// and the rule is the first.
std::optional<std::string> env_lookup(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos || environ == nullptr) return std::nullopt;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=') {
      return std::string(text.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> env_nonempty(std::string_view name) {
  std::optional<std::string> value = env_lookup(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace platform
