#pragma once
// Chat text without its speaker labels and mentions, as the skills store keeps
// the task a skill was learned from.

#include <string>
#include <string_view>

namespace orlem {

// Each line loses a leading label ("name: ", the name 1 to 32 bytes of ASCII
// letters, digits, "_", "." or "-", the colon the line's first); then every
// word that begins with "@" is dropped. The words of all lines come back
// joined by single blanks.
std::string strip_speaker_labels(std::string_view text);

}  // namespace orlem
