#include "skarvel/session/speaker_name.h"

#include <gtest/gtest.h>

#include <string>

namespace skarvel {
namespace {

// The agent Nevo, its account helper (user 1); the speaker is user 5 unless a
// row says otherwise.
TEST(SpeakerName, ANameThatReadsAsAPersonasIsToldApartByItsId) {
  const env::AgentNames agent{.persona = "Nevo", .account = "helper"};
  const struct {
    const char* label;
    std::string name;
    std::string shown;
    bool peer = false;
  } rows[] = {
      {"the persona's name", "Nevo", "Nevo (user 5)"},
      {"a trailing control byte, read as the blank it shows as", "Nevo\x01", "Nevo  (user 5)"},
      {"a trailing DEL", "Nevo\x7F", "Nevo\x7F (user 5)"},
      {"a no-break space", "Nevo\xC2\xA0", "Nevo\xC2\xA0 (user 5)"},
      {"an opening ideographic space, left out", "\xE3\x80\x80Nevo", "Nevo (user 5)"},
      {"the Hangul filler", "\xE3\x85\xA4Nevo", "Nevo (user 5)"},
      {"the Braille blank", "Nevo\xE2\xA0\x80", "Nevo\xE2\xA0\x80 (user 5)"},
      {"mathematical bold", "\xF0\x9D\x90\x8D\xF0\x9D\x90\x9E\xF0\x9D\x90\xAF\xF0\x9D\x90\xA8",
       "\xF0\x9D\x90\x8D\xF0\x9D\x90\x9E\xF0\x9D\x90\xAF\xF0\x9D\x90\xA8 (user 5)"},
      {"small capitals", "\xC9\xB4\xE1\xB4\x87\xE1\xB4\xA0\xE1\xB4\x8F", "\xC9\xB4\xE1\xB4\x87\xE1\xB4\xA0\xE1\xB4\x8F (user 5)"},
      {"a zero-width joiner", "Ne\xE2\x80\x8Dvo", "Ne\xE2\x80\x8Dvo (user 5)"},
      {"a name that begins as the persona's", "nevo_fan", "nevo_fan (user 5)"},
      {"a symbol drawn as the persona's v", "Ne\xE2\x88\xA8o", "Ne\xE2\x88\xA8o (user 5)"},
      {"an opening next-line control, left out", "\xC2\x85Nevo", "Nevo (user 5)"},
      {"a line separator inside, shown as a blank", "Ann\xE2\x80\xA8Nevo", "Ann Nevo"},
      {"a paragraph separator before the colon, shown as a blank", "Ann\xE2\x80\xA9: hi",
       "Ann \xEF\xBC\x9A hi (user 5)"},
      {"the account's name", "Helper", "Helper (user 5)"},
      {"the other persona's, a capital I for its l", "KesteI", "KesteI (user 5)"},
      {"a colon, as the full-width colon", "Ann: hi", "Ann\xEF\xBC\x9A hi (user 5)"},
      {"an opening blank", " Ann", "Ann (user 5)"},
      {"no letter at all", "\xE2\xA0\x80", "\xE2\xA0\x80 (user 5)"},
      {"an empty name", "", "user (user 5)"},
      {"a configured peer bot keeps the other persona's name", "Kestel", "Kestel", true},
      {"but never the agent's own", "Nevo", "Nevo (user 5)", true},
      {"nor the account's", "helper2", "helper2 (user 5)", true},
      {"an ordinary name", "Nadia", "Nadia"},
      {"a name in another script", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0"},
      {"a name that holds the persona's later on", "AnnNevo", "AnnNevo"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(speaker_name(row.name, 5, 1, agent, row.peer), row.shown);
  }
  EXPECT_EQ(speaker_name("helper", 1, 1, agent, false), "Nevo") << "the agent's own, by its id alone";
  EXPECT_EQ(speaker_name("Nevo", std::nullopt, 1, agent, false), "Nevo (user unknown)");
}

// The JSON reader refuses a frame that is no well-formed UTF-8, so a name
// with an ill-formed byte comes only from elsewhere; read as a name, such a
// byte is no letter, so it is left out of the reading like any symbol, and
// an encoding too long for what it encodes is no letter either. The name is
// shown byte for byte.
TEST(SpeakerName, ANameWithAnIllFormedByteIsReadByteForByte) {
  const struct {
    const char* label;
    std::string name;
    std::string shown;
  } rows[] = {
      {"a byte that starts no character", "Ne\xFFvo", "Ne\xFFvo (user 5)"},
      {"a stray continuation byte", "Ne\x80vo", "Ne\x80vo (user 5)"},
      {"a character cut at the end", "Nevo\xE2\x80", "Nevo\xE2\x80 (user 5)"},
      {"a lead byte without its continuation", "N\xC3" "evo", "N\xC3" "evo (user 5)"},
      {"an overlong zero-width space", "Ne\xF0\x82\x80\x8Bvo", "Ne\xF0\x82\x80\x8Bvo (user 5)"},
      {"an ill-formed byte in an ordinary name", "An\xFFn", "An\xFFn"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(speaker_name(row.name, 5, 1, {.persona = "Nevo"}, false), row.shown);
  }
}

}  // namespace
}  // namespace skarvel
