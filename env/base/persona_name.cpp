#include "env/base/persona_name.h"

#include "platform/utf8.h"

namespace skarvel {

namespace {

// A function-local static, so that code running before main reads the default.
std::string& persona_name_storage() {
  static std::string name = "Nevo";
  return name;
}

}  // namespace

const std::string& current_persona_name() { return persona_name_storage(); }

void set_current_persona_name(std::string name) {
  name.resize(platform::utf8_cut_length(name, kPersonaNameMaxBytes));
  persona_name_storage() = std::move(name);
}

}  // namespace skarvel
