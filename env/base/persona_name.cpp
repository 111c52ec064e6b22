/*
 * Keeps one process-wide persona name, cut to at most 31 bytes at a UTF-8 boundary.
 */
#include "env/base/persona_name.h"

#include "platform/utf8.h"

namespace base {

std::string shared_bot_name;

void set_shared_bot_name(std::string_view bot_name) {
  shared_bot_name = std::string(platform::utf8_head(bot_name, kPersonaNameMaxBytes));
}

}  // namespace base
