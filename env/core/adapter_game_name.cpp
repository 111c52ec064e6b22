/*
 * Reads the game name through the adapter's optional callback, and keeps a name only if it can
 * serve as a single folder name.
 */
#include "env/core/adapter_game_name.h"

namespace env {

std::string adapter_game_name(const EnvAdapter& adapter) {
  return adapter.game_name ? adapter.game_name() : std::string();
}

std::string_view run_game_name(std::string_view name) {
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return {};
  }
  return name;
}

}  // namespace env
