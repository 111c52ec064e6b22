/*
 * Filters candidate memory sentences. Both checks trim blanks, keep a byte-length window and
 * reject sentences that look like code, structured output or a mention of the persona. They also
 * reject any sentence that opens like a chat reply, matched by exact prefix. fact_sentence_ok
 * further requires at least one style word, so it accepts only notes about how to speak.
 */
#include "orlem/store/fact_sentence.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace orlem {
namespace {

// Matching is by exact bytes and case, so "Yes" also rejects "Yesterday", while "No " needs its
// blank and so spares "Nobody".
bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> openers) {
  return std::any_of(openers.begin(), openers.end(),
                     [text](std::string_view opener) { return text.starts_with(opener); });
}

}  // namespace

bool extracted_fact_ok(std::string_view sentence, std::string_view persona) {
  const std::string_view text = base::trim_blanks(sentence);
  // Lengths count bytes after trimming, so a multi-byte character counts several times; 15 and 237
  // themselves are accepted.
  if (text.size() < 15 || text.size() > 237) return false;
  if (text.find('\n') != std::string_view::npos) return false;
  if (text.find("```") != std::string_view::npos) return false;
  if (text.front() == '{') return false;
  // The appended comma limits this to an address such as "Nevo, ..."; a sentence that names the
  // persona without one passes.
  if (!persona.empty() && base::contains_ci(text, std::string(persona) + ",")) return false;
  return !starts_with_any(text, {"Yes", "No\u2014", "No,", "No ", "Sorry", "Here's", "Here is", "Got it", "Thanks",
                                 "Sure", "I'm ", "I am ", "You're "});
}

bool fact_sentence_ok(std::string_view note, std::string_view persona) {
  const std::string_view text = base::trim_blanks(note);
  if (text.size() < 15 || text.size() > 197) return false;
  // Matched anywhere and in any case, so "none" inside a longer word rejects the note as well.
  if (base::contains_ci(text, "NONE")) return false;
  if (!persona.empty() && base::contains_ci(text, persona)) return false;
  // Checks single characters, not substrings: any digit anywhere rejects the note, not only whole
  // numbers.
  if (text.find_first_of("\n\r`?${0123456789") != std::string_view::npos) return false;
  if (starts_with_any(text, {"Sorry", "sorry", "Yes", "yes", "No\u2014", "No,", "No ", "Sure", "Thanks", "Got it",
                             "You ", "You're", "I ", "I'm", "Here"}))
    return false;
  // A substring match, so a style word inside a longer word counts: "dryly" passes through "dry".
  return base::contains_any_ci(text, {"tone", "direct", "concise", "sharp", "warm", "casual", "formal", "dry", "wit",
                                      "humor", "friendly", "grounded", "playful", "brief", "clear", "easygoing",
                                      "pace", "pacing", "style", "energy", "match", "keep", "stay", "speak"});
}

}  // namespace orlem
