#include "orlem/store/scrub_orlem.h"

#include <string>

#include "platform/output.h"

namespace orlem {

void scrub_orlem(std::string_view persona) {
  // Not built yet: the marker lists and the store rewrites. Touches no file.
  platform::log_line("scrub_orlem(" + std::string(persona) + "): not built yet");
}

}  // namespace orlem
