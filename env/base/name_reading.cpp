#include "env/base/name_reading.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {

namespace {

// Stands in a reading for a letter that may be drawn like any letter; no
// character has this value.
constexpr char32_t kAnyLetter = 0x110000;

// The two readings of one name: through NFKC case folding, and through NFKC;
// and whether it holds a letter or digit of its own, not only a character
// drawn as one.
struct Readings {
  std::array<std::u32string, 2> by;
  bool shows_letter = false;
};

// ICU's data, opened once for the process.
struct Unicode {
  const icu::Normalizer2* nfkc = nullptr;
  const icu::Normalizer2* nfkc_casefold = nullptr;
  const icu::Normalizer2* nfd = nullptr;
  USpoofChecker* spoof = nullptr;
  const USet* recommended = nullptr;
  bool ok = false;
};

const Unicode& unicode() {
  static const Unicode data = [] {
    Unicode u;
    UErrorCode status = U_ZERO_ERROR;
    u.nfkc = icu::Normalizer2::getNFKCInstance(status);
    u.nfkc_casefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    u.nfd = icu::Normalizer2::getNFDInstance(status);
    u.spoof = uspoof_open(&status);
    u.recommended = uspoof_getRecommendedSet(&status);
    u.ok = U_SUCCESS(status);
    return u;
  }();
  return data;
}

bool letter_or_digit(UChar32 c) { return u_isalnum(c) != 0; }

bool recommended(const Unicode& u, UChar32 c) { return uset_contains(u.recommended, c) != 0; }

// What one character reads as: its confusable skeleton, folded. A letter
// UTS #39 does not recommend reads as its skeleton only when that is made of
// recommended letters; else it may be any letter. Any other character reads
// as its skeleton when that is made of recommended letters or digits (a "|"
// is drawn as an l, a logical-or sign as a v), else as nothing.
std::optional<std::u32string> character_reading(const Unicode& u, UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString letter(c);
  std::array<UChar, 32> skeleton{};
  const int32_t length =
      uspoof_getSkeleton(u.spoof, 0, letter.getBuffer(), letter.length(), skeleton.data(), skeleton.size(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString folded = u.nfkc_casefold->normalize(icu::UnicodeString(skeleton.data(), length), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u32string read;
  bool plain = true;
  for (int32_t at = 0; at < folded.length();) {
    const UChar32 part = folded.char32At(at);
    at += U16_LENGTH(part);
    plain = plain && recommended(u, part) && letter_or_digit(part);
    read.push_back(static_cast<char32_t>(part));
  }
  if (!letter_or_digit(c)) {
    if (!plain) read.clear();
  } else if (!recommended(u, c) && !plain) {
    read.assign(1, kAnyLetter);
  }
  return read;
}

// Most names are ASCII: what ICU answers for each ASCII character is kept for
// the process.
bool append_reading(const Unicode& u, UChar32 c, std::u32string& out) {
  static std::array<std::optional<std::u32string>, 128> ascii;
  if (c < 128 && ascii[static_cast<std::size_t>(c)]) {
    out += *ascii[static_cast<std::size_t>(c)];
    return true;
  }
  std::optional<std::u32string> read = character_reading(u, c);
  if (!read) return false;
  out += *read;
  if (c < 128) ascii[static_cast<std::size_t>(c)] = std::move(read);
  return true;
}

// One reading of a name already normalized one way: each character but the
// marks and the default-ignorable ones, as it reads. Nothing when ICU fails.
std::optional<std::u32string> reading_of(const Unicode& u, const icu::UnicodeString& normalized,
                                         bool& shows_letter) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString decomposed = u.nfd->normalize(normalized, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u32string read;
  for (int32_t at = 0; at < decomposed.length();) {
    const UChar32 c = decomposed.char32At(at);
    at += U16_LENGTH(c);
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    shows_letter = shows_letter || letter_or_digit(c);
    if (!append_reading(u, c, read)) return std::nullopt;
  }
  return read;
}

std::optional<Readings> readings_of(std::string_view name) {
  const Unicode& u = unicode();
  if (!u.ok) return std::nullopt;
  // Each ill-formed byte becomes U+FFFD, a symbol, which no reading keeps.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString folded = u.nfkc_casefold->normalize(text, status);
  const icu::UnicodeString composed = u.nfkc->normalize(text, status);
  if (U_FAILURE(status)) return std::nullopt;
  bool shows_letter = false;
  std::optional<std::u32string> by_folding = reading_of(u, folded, shows_letter);
  std::optional<std::u32string> by_nfkc = reading_of(u, composed, shows_letter);
  if (!by_folding || !by_nfkc) return std::nullopt;
  return Readings{{std::move(*by_folding), std::move(*by_nfkc)}, shows_letter};
}

// A name is often asked about several times in a row (as the agent's, as a
// persona's, whether it shows a letter): its readings are kept until the next
// name comes.
const std::optional<Readings>& name_readings(std::string_view name) {
  static std::string last_name;
  static std::optional<Readings> last = readings_of({});
  if (name != last_name) {
    last_name.assign(name);
    last = readings_of(name);
  }
  return last;
}

// The agent's few names are asked about for every message: their readings
// are kept, the latest few.
constexpr std::size_t kOwnReadingsKept = 8;

std::optional<Readings> own_readings(std::string_view own) {
  static std::vector<std::pair<std::string, std::optional<Readings>>> kept;
  for (const auto& [text, readings] : kept)
    if (text == own) return readings;
  if (kept.size() >= kOwnReadingsKept) kept.erase(kept.begin());
  kept.emplace_back(std::string(own), readings_of(own));
  return kept.back().second;
}

// A letter of the name that may be any letter matches whatever the own name
// has there; one of the own name matches only such a letter.
bool begins_with(const std::u32string& name, const std::u32string& own) {
  if (own.empty() || name.size() < own.size()) return false;
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (name[i] != own[i] && name[i] != kAnyLetter) return false;
  }
  return true;
}

bool breaks_line(UChar32 c) {
  const auto kind = static_cast<ULineBreak>(u_getIntPropertyValue(c, UCHAR_LINE_BREAK));
  return kind == U_LB_MANDATORY_BREAK || kind == U_LB_CARRIAGE_RETURN || kind == U_LB_LINE_FEED ||
         kind == U_LB_NEXT_LINE;
}

bool shows_as_blank(UChar32 c) {
  const int8_t type = u_charType(c);
  return u_isUWhiteSpace(c) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

}  // namespace

bool reads_as_any(std::string_view name, std::span<const std::string_view> owns) {
  const std::optional<Readings>& read = name_readings(name);
  if (!read) return true;
  for (const std::string_view own : owns) {
    const std::optional<Readings> own_read = own_readings(own);
    if (!own_read) return true;
    for (const std::u32string& name_reading : read->by)
      for (const std::u32string& own_reading : own_read->by)
        if (begins_with(name_reading, own_reading)) return true;
  }
  return false;
}

bool shows_no_letter(std::string_view name) {
  const std::optional<Readings>& read = name_readings(name);
  return !read || !read->shows_letter;
}

std::size_t blank_lead_bytes(std::string_view name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
  int32_t at = 0;
  while (at < length) {
    int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !shows_as_blank(c)) break;
    at = next;
  }
  return static_cast<std::size_t>(at);
}

std::string on_one_line(std::string_view name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
  std::string out;
  out.reserve(name.size());
  for (int32_t at = 0; at < length;) {
    int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c >= 0 && (c < 0x20 || breaks_line(c))) {
      out.push_back(' ');
    } else {
      out.append(name.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(next - at)));
    }
    at = next;
  }
  return out;
}

}  // namespace base
