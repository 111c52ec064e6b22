#include "skarvel/session/speaker_name.h"

#include <gtest/gtest.h>

#include <string>

namespace skarvel {
namespace {

// The JSON reader refuses a frame that is no well-formed UTF-8, so a name
// with an ill-formed byte comes only from elsewhere; read as a name, such a
// byte is no letter and shows nothing away: it never reads as the agent's
// name by being left out, and an encoding too long for what it encodes
// reads as what it encodes.
TEST(SpeakerName, ANameWithAnIllFormedByteIsReadByteForByte) {
  const struct {
    const char* label;
    std::string name;
    std::string shown;
  } rows[] = {
      {"a byte that starts no character", "Ne\xFFvo", "Ne\xFFvo"},
      {"a stray continuation byte", "Ne\x80vo", "Ne\x80vo"},
      {"a character cut at the end", "Nevo\xE2\x80", "Nevo\xE2\x80"},
      {"a lead byte without its continuation", "N\xC3" "evo", "N\xC3" "evo"},
      {"an overlong zero-width space", "Ne\xF0\x82\x80\x8Bvo", "Ne\xF0\x82\x80\x8Bvo (user 5)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(speaker_name(row.name, 5, 1, "Nevo", false), row.shown);
  }
}

}  // namespace
}  // namespace skarvel
