#include "env/core/adapter_game_name.h"

namespace env {

std::string adapter_game_name(const EnvAdapter& adapter) {
  if (adapter.gui != nullptr) return adapter.gui->app_name.empty() ? "gui" : adapter.gui->app_name;
  return "";
}

}  // namespace env
