#include "tools/planning_store.h"

#include "orlem/store/memory_dir.h"
#include "platform/files.h"

namespace tools {

bool is_scratch_base(std::string_view base) { return base.size() >= 5 && base.starts_with("/tmp/"); }

std::string planning_store(std::string_view persona) {
  std::string store = orlem::memory_dir(persona.empty() ? kDefaultPlanningPersona : persona);
  // The store makes only its last two levels; on a fresh home the levels
  // above are missing too, and a goal or playbook must not be lost for that.
  (void)platform::make_dirs(store);
  return store;
}

}  // namespace tools
