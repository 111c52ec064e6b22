#include "orlem/store/verify_facts.h"

#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/token_match.h"
#include "orlem/store/trust_policy.h"
#include "platform/output.h"

namespace orlem {

using base::trim_blanks;

void verify_facts(std::string_view persona, std::string_view source, std::string_view output) {
  if (trim_blanks(output).empty()) return;
  const std::string dir = memory_dir(persona);
  const std::string trust = source_trust(dir, source);
  if (trust != "trusted" && trust != "observed") return;
  std::vector<Fact> facts = facts_load(dir);
  int64_t promoted = 0;
  for (Fact& fact : facts) {
    if (fact.status != "quarantine" || !contains_token_ci(fact.value, output)) continue;
    fact.status = "live";
    fact.trust = "verified:" + std::string(source);
    ++promoted;
  }
  if (promoted == 0) return;
  facts_save(dir, facts);
  // The store's commit ("verify by <source>: <n> promoted") joins here when the
  // store keeps its history.
  platform::log_line(std::string(persona) + " memory: " + std::to_string(promoted) +
                     " quarantined facts proven by " + base::log_safe(source));
}

}  // namespace orlem
