#include "reply/code_request_cue.h"

#include <cstddef>
#include <initializer_list>

#include "env/base/text_match.h"
#include "platform/utf8.h"

namespace reply {

namespace {

using Words = std::initializer_list<std::string_view>;

const Words kExclusions = {"kernel level rewrite", "what is zorlan", "chart", "graph", "screenshot"};
const Words kOtherLanguages = {"python", "bash", "docker", "javascript", "rust", "sql", "c++", "in c ", "golang"};
const Words kCodingWords = {"write", "script", "program", "code", "implement"};
const Words kOwnLanguageNamed = {"zorlan", ".zr"};
const Words kOwnLanguageMarks = {"zorlan", ".zr ", ".zr?", ".vesk"};
const Words kRequestVerbs = {"generate",  "write",     "script", "program", "function",
                             "code",      "calculate", "hello world", "implement", "prime",
                             "adjust",    "modify",    "update", "optimize", "refactor"};
const Words kScriptRequests = {"generate a script", "write a script", "write a program"};
const Words kProgramWords = {"prime", "sieve", "script"};
const Words kFollowUpWords = {"cap",     "ram",         "sqrt",            "divis", "odd",
                              "sieve",   "instead",     "step further",    "maybe you could", "try "};
const Words kChangeVerbs = {"adjust", "modify", "update", "change", "optimize", "instead of checking"};
const Words kChangeObjects = {"script", "program", "code", "function"};
const Words kMeasuringWords = {"bench", "benchmark", "compare"};
const Words kMeasuringObjects = {".zr", "prime", "v3", "v4", "script", "version"};

constexpr std::string_view kZrFence = "```zr";
constexpr std::string_view kVeskFence = "```vesk";
const Words kNamedFiles = {"program.zr", "primes.zr"};

// Older chat says little about what this message asks for.
constexpr std::size_t kHistoryTailBytes = 1800;

bool exact_fence(std::string_view text) {
  return text.find(kZrFence) != std::string_view::npos || text.find(kVeskFence) != std::string_view::npos;
}

bool code_in_context(std::string_view context) { return exact_fence(context) || base::contains_any_ci(context, kNamedFiles); }

bool code_near(std::string_view context, std::string_view tail) {
  return code_in_context(context) || base::contains_ci(context, ".zr`") ||
         base::contains_any_ci(tail, {kZrFence, kVeskFence}) || base::contains_any_ci(tail, kNamedFiles);
}

}  // namespace

bool code_request_cue(std::string_view text, std::string_view context, std::string_view history) {
  if (base::contains_any_ci(text, kExclusions)) return false;

  const bool other_language = base::contains_any_ci(text, kOtherLanguages);
  if (other_language && !(base::contains_any_ci(text, kCodingWords) && base::contains_any_ci(text, kOwnLanguageNamed))) return false;

  if (base::contains_any_ci(text, kOwnLanguageMarks) && base::contains_any_ci(text, kRequestVerbs)) return true;

  const std::string_view tail = platform::utf8_tail(history, kHistoryTailBytes);
  const bool near = code_near(context, tail);
  if (!other_language && near &&
      (base::contains_any_ci(text, kScriptRequests) || (base::contains_any_ci(text, kRequestVerbs) && base::contains_any_ci(text, kProgramWords)))) {
    return true;
  }
  if (!other_language && code_in_context(context) && base::contains_any_ci(text, kFollowUpWords)) return true;

  const bool change = base::contains_any_ci(text, kChangeVerbs) && base::contains_any_ci(text, kChangeObjects);
  const bool measure = base::contains_any_ci(text, kMeasuringWords) && base::contains_any_ci(text, kMeasuringObjects);
  if (change || measure) {
    return near || base::contains_ci(text, ".zr") || base::contains_ci(tail, "prime_numbers");
  }
  return false;
}

}  // namespace reply
