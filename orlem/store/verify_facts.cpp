#include "orlem/store/verify_facts.h"

#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "orlem/store/token_match.h"
#include "orlem/store/trust_policy.h"
#include "platform/output.h"

namespace orlem {

using base::trim_blanks;

void verify_facts(std::string_view persona, std::string_view source, std::string_view output) {
  if (trim_blanks(output).empty()) return;
  const std::string dir = memory_dir(persona);
  // Only trusted output proves: an observed source (a web page, a tool that
  // echoes what the model gave it) could repeat whatever was planted.
  if (source_trust(dir, source) != "trusted") return;
  std::vector<Fact> facts = facts_load(dir);
  int64_t promoted = 0;
  for (Fact& fact : facts) {
    if (fact.status != "quarantine" || !contains_token_ci(fact.value, output)) continue;
    fact.status = "live";
    fact.trust = "verified:" + std::string(source);
    ++promoted;
  }
  // Nothing was promoted when the save failed (its own log line).
  if (promoted == 0 || !facts_save(dir, facts)) return;
  (void)memory_git_commit(dir, "verify by " + std::string(source) + ": " + std::to_string(promoted) + " promoted");
  platform::log_line(std::string(persona) + " memory: " + std::to_string(promoted) +
                     " quarantined facts proven by " + base::log_safe(source));
}

}  // namespace orlem
