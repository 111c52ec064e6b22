#include "skarvel/session/speaker_name.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "testing/people_names.h"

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


// The two agents of the README, each under an account named otherwise.
const env::AgentNames kAgents[] = {{.persona = "Nevo", .account = "nevo_bot"},
                                   {.persona = "Kestel", .account = "kestel2"}};

TEST(SpeakerName, OrdinaryNamesOfEveryScriptStandAsTheyCame) {
  std::size_t count = 0;
  for (const auto& [script, names] : vesk_testing::people_names()) {
    for (const char* name : names) {
      ++count;
      for (const env::AgentNames& agent : kAgents) {
        SCOPED_TRACE(std::string(script) + " name " + name + " under " + std::string(agent.persona));
        EXPECT_EQ(speaker_name(name, 5, 1, agent, false), name);
      }
    }
  }
  EXPECT_GE(count, 200u);
  EXPECT_GE(vesk_testing::people_names().size(), 20u);
}

// The agent's names and the other persona's, with one letter (or all) put in
// another form: a small capital, or any character that ICU's confusables
// data draws as that letter. Each is told apart under either agent.
std::string utf8_of(UChar32 c) {
  std::string out;
  icu::UnicodeString(c).toUTF8String(out);
  return out;
}

std::u16string skeleton_of(USpoofChecker* spoof, UChar32 c) {
  const icu::UnicodeString one(c);
  std::array<UChar, 32> skeleton{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uspoof_getSkeleton(spoof, 0, one.getBuffer(), one.length(), skeleton.data(), skeleton.size(), &status);
  if (U_FAILURE(status)) return {};
  return {skeleton.data(), static_cast<std::size_t>(length)};
}

std::string small_capital(char letter) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = std::string("LATIN LETTER SMALL CAPITAL ") + static_cast<char>(letter & ~0x20);
  const UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
  return U_SUCCESS(status) ? utf8_of(c) : std::string(1, letter);
}

TEST(SpeakerName, SmallCapitalsAndEveryConfusableOfTheAgentsNamesAreToldApart) {
  constexpr std::string_view owns[] = {"Nevo", "Kestel", "nevo_bot", "kestel2"};
  std::vector<std::pair<std::string, std::string>> names;  // label, name
  for (const std::string_view own : owns) {
    std::string all_small;
    for (std::size_t at = 0; at < own.size(); ++at) {
      const std::string small = small_capital(own[at]);
      all_small += small;
      names.emplace_back("a small capital for letter " + std::to_string(at) + " of " + std::string(own),
                         std::string(own.substr(0, at)) + small + std::string(own.substr(at + 1)));
    }
    names.emplace_back("small capitals of " + std::string(own), all_small);
  }
  // Every character ICU draws as one of the letters, in its place.
  UErrorCode status = U_ZERO_ERROR;
  USpoofChecker* spoof = uspoof_open(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<std::pair<char, std::u16string>> letters;
  for (const std::string_view own : owns)
    for (const char letter : own)
      if (std::find_if(letters.begin(), letters.end(), [&](const auto& l) { return l.first == letter; }) == letters.end())
        letters.emplace_back(letter, skeleton_of(spoof, static_cast<unsigned char>(letter)));
  std::vector<std::vector<UChar32>> confusables(letters.size());
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    const int8_t type = u_charType(c);
    if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) continue;
    // A mark is drawn on the letter before it, not in a letter's place.
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) continue;
    const std::u16string skeleton = skeleton_of(spoof, c);
    for (std::size_t k = 0; k < letters.size(); ++k)
      if (skeleton == letters[k].second) confusables[k].push_back(c);
  }
  uspoof_close(spoof);
  std::size_t built = 0;
  for (const std::string_view own : owns) {
    for (std::size_t at = 0; at < own.size(); ++at) {
      const auto letter = std::find_if(letters.begin(), letters.end(), [&](const auto& l) { return l.first == own[at]; });
      for (const UChar32 c : confusables[static_cast<std::size_t>(letter - letters.begin())]) {
        ++built;
        names.emplace_back("U+" + std::to_string(c) + " for letter " + std::to_string(at) + " of " + std::string(own),
                           std::string(own.substr(0, at)) + utf8_of(c) + std::string(own.substr(at + 1)));
      }
    }
  }
  EXPECT_GT(built, 500u) << "ICU's confusables data gives many look-alikes of each letter";
  for (const auto& [label, name] : names) {
    for (const env::AgentNames& agent : kAgents) {
      SCOPED_TRACE(label + " under " + std::string(agent.persona));
      EXPECT_EQ(speaker_name(name, 5, 1, agent, false), name + " (user 5)");
    }
  }
}

}  // namespace
}  // namespace skarvel
