#include "orlem/store/fact_sentence.h"

#include <string_view>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace orlem {

namespace {

constexpr std::size_t kMinBytes = 15;
constexpr std::size_t kMaxBytes = 197;

// Byte for byte, letter case kept: "Yesterday" starts with "Yes" too.
constexpr std::string_view kChatOpeners[] = {
    "Sorry", "sorry", "Yes",    "yes",    "No\xE2\x80\x94", "No,", "No ", "Sure",
    "Thanks", "Got it", "You ", "You're", "I ",             "I'm", "Here",
};

constexpr std::string_view kStyleWords[] = {
    "tone", "direct",  "concise",  "sharp",     "warm", "casual", "formal", "dry",   "wit",   "humor",  "friendly", "grounded",
    "playful", "brief", "clear",   "easygoing", "pace", "pacing", "style",  "energy", "match", "keep",  "stay",     "speak",
};

bool has_forbidden_byte(std::string_view note) {
  for (char c : note) {
    if (c == '\n' || c == '\r' || c == '`' || c == '?' || c == '$' || c == '{' || (c >= '0' && c <= '9')) return true;
  }
  return false;
}

bool opens_like_chat(std::string_view note) {
  for (std::string_view opener : kChatOpeners)
    if (note.starts_with(opener)) return true;
  return false;
}

}  // namespace

bool fact_sentence_ok(std::string_view note, std::string_view persona_name) {
  note = base::trim_blanks(note);
  if (note.size() < kMinBytes || note.size() > kMaxBytes) return false;
  if (base::contains_ci(note, "NONE")) return false;
  if (!persona_name.empty() && base::contains_ci(note, persona_name)) return false;
  if (has_forbidden_byte(note) || opens_like_chat(note)) return false;
  return base::contains_any_ci(note, kStyleWords);
}

}  // namespace orlem
