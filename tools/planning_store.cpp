#include "tools/planning_store.h"

#include "orlem/store/memory_dir.h"

namespace tools {

bool is_scratch_base(std::string_view base) { return base.size() >= 5 && base.starts_with("/tmp/"); }

std::string planning_store(std::string_view persona) {
  return orlem::memory_dir(persona.empty() ? kDefaultPlanningPersona : persona);
}

}  // namespace tools
