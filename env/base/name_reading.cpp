#include "env/base/name_reading.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {

namespace {

// One character's reading: its confusable skeleton, folded; and, for a
// letter form the skeleton leaves apart (a letter UTS #39 does not
// recommend, such as a small capital, which the skeleton may take to a letter
// of its own: a small capital K to kra), also what ICU's Latin-ASCII
// transform takes it to, read so in turn. Either may be what the reader sees.
struct CharacterReading {
  std::u32string skeleton;
  std::optional<std::u32string> form;
};

using NameReading = std::vector<CharacterReading>;

// The readings of one name: through NFKC case folding, through NFKC, and as
// it came when NFKC changes it (ICU's confusables data may draw a
// compatibility character as a letter and its NFKC form as none: a halfwidth
// vertical line as an l, but not the box-drawing line it folds to); and
// whether it holds a letter or digit of its own, not only a character drawn
// as one.
struct Readings {
  std::vector<NameReading> by;
  bool shows_letter = false;
};

// ICU's data, opened once for the process.
struct Unicode {
  const icu::Normalizer2* nfkc = nullptr;
  const icu::Normalizer2* nfkc_casefold = nullptr;
  const icu::Normalizer2* nfd = nullptr;
  USpoofChecker* spoof = nullptr;
  const USet* recommended = nullptr;
  std::unique_ptr<icu::Transliterator> latin_ascii;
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
    u.latin_ascii.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    u.ok = U_SUCCESS(status) && u.latin_ascii != nullptr;
    return u;
  }();
  return data;
}

bool letter_or_digit(UChar32 c) { return u_isalnum(c) != 0; }

bool recommended(const Unicode& u, UChar32 c) { return uset_contains(u.recommended, c) != 0; }

// What the confusable skeleton of one character reads as, folded. A letter or
// digit reads as that, whatever it is made of: a letter of a script whole in
// itself reads as itself. Any other character reads as its skeleton when that
// is made of recommended letters or digits (a "|" is drawn as an l, a
// logical-or sign as a v), else as nothing.
std::optional<std::u32string> skeleton_reading(const Unicode& u, UChar32 c) {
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
  if (!letter_or_digit(c) && !plain) read.clear();
  return read;
}

// Most names are ASCII: what ICU answers for each ASCII character is kept for
// the process. Appends the reading to `out`; false when ICU fails.
bool append_skeleton_reading(const Unicode& u, UChar32 c, std::u32string& out) {
  static std::array<std::optional<std::u32string>, 128> ascii;
  if (c >= 128) {
    const std::optional<std::u32string> read = skeleton_reading(u, c);
    if (read) out += *read;
    return read.has_value();
  }
  std::optional<std::u32string>& kept = ascii[static_cast<std::size_t>(c)];
  if (!kept) kept = skeleton_reading(u, c);
  if (kept) out += *kept;
  return kept.has_value();
}

// The Latin-ASCII form of a letter UTS #39 does not recommend, each of its
// characters read by its skeleton, into `form`; left empty when the transform
// leaves the letter as it is. False when ICU fails.
bool form_reading(const Unicode& u, UChar32 c, std::optional<std::u32string>& form) {
  form.reset();
  if (c < 128 || !u_isalpha(c) || recommended(u, c)) return true;
  icu::UnicodeString transformed(c);
  u.latin_ascii->transliterate(transformed);
  if (transformed == icu::UnicodeString(c)) return true;
  std::u32string read;
  for (int32_t at = 0; at < transformed.length();) {
    const UChar32 part = transformed.char32At(at);
    at += U16_LENGTH(part);
    if (!append_skeleton_reading(u, part, read)) return false;
  }
  form = std::move(read);
  return true;
}

// One reading of a name already normalized one way: each character but the
// marks, the default-ignorable ones and those that read as nothing, as it
// reads. Nothing when ICU fails.
std::optional<NameReading> reading_of(const Unicode& u, const icu::UnicodeString& normalized, bool& shows_letter) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString decomposed = u.nfd->normalize(normalized, status);
  if (U_FAILURE(status)) return std::nullopt;
  NameReading read;
  read.reserve(static_cast<std::size_t>(decomposed.length()));
  for (int32_t at = 0; at < decomposed.length();) {
    const UChar32 c = decomposed.char32At(at);
    at += U16_LENGTH(c);
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    shows_letter = shows_letter || letter_or_digit(c);
    std::u32string skeleton;
    std::optional<std::u32string> form;
    if (!append_skeleton_reading(u, c, skeleton) || !form_reading(u, c, form)) return std::nullopt;
    if (skeleton.empty() && !form) continue;
    read.push_back({std::move(skeleton), std::move(form)});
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
  Readings readings;
  for (const icu::UnicodeString* one : {&folded, &composed, &text}) {
    // A reading the one before it gives already is not read again.
    if ((one == &composed && composed == folded) || (one == &text && composed == text)) continue;
    std::optional<NameReading> read = reading_of(u, *one, readings.shows_letter);
    if (!read) return std::nullopt;
    readings.by.push_back(std::move(*read));
  }
  return readings;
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

// What an own name reads as, whole: each reading once by the skeletons alone
// and once with the Latin-ASCII form of each letter that has one.
using OwnReadings = std::vector<std::u32string>;

std::optional<OwnReadings> own_readings_of(std::string_view own) {
  const std::optional<Readings> read = readings_of(own);
  if (!read) return std::nullopt;
  OwnReadings whole;
  for (const NameReading& reading : read->by) {
    std::u32string by_skeleton;
    std::u32string by_form;
    for (const CharacterReading& c : reading) {
      by_skeleton += c.skeleton;
      by_form += c.form ? *c.form : c.skeleton;
    }
    for (std::u32string* one : {&by_skeleton, &by_form})
      if (!one->empty() && std::find(whole.begin(), whole.end(), *one) == whole.end()) whole.push_back(std::move(*one));
  }
  return whole;
}

// The agent's few names are asked about for every message: their readings
// are kept, the latest few.
constexpr std::size_t kOwnReadingsKept = 8;

const std::optional<OwnReadings>& own_readings(std::string_view own) {
  static std::vector<std::pair<std::string, std::optional<OwnReadings>>> kept;
  for (const auto& [text, readings] : kept)
    if (text == own) return readings;
  if (kept.size() >= kOwnReadingsKept) kept.erase(kept.begin());
  kept.emplace_back(std::string(own), own_readings_of(own));
  return kept.back().second;
}

// Whether the name, each character read one of its ways, begins with `own`:
// the offsets into `own` that the characters so far can reach are followed
// one character at a time, as bits of a word (an own reading is short; one
// longer than a word is followed only as far as a word's bits reach, which
// asks the same of its first 64 characters).
bool begins_with(const NameReading& name, const std::u32string& full_own) {
  if (full_own.empty()) return false;
  const std::u32string_view own = std::u32string_view(full_own).substr(0, 64);
  uint64_t reached = 1;  // bit i: the characters so far read as own's first i
  for (const CharacterReading& c : name) {
    uint64_t next = 0;
    for (uint64_t left = reached; left != 0; left &= left - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(left));
      for (const std::u32string* read : {&c.skeleton, c.form ? &*c.form : nullptr}) {
        if (read == nullptr) continue;
        const std::size_t overlap = std::min(read->size(), own.size() - at);
        if (own.compare(at, overlap, std::u32string_view(*read).substr(0, overlap)) != 0) continue;
        if (at + read->size() >= own.size()) return true;
        next |= uint64_t{1} << (at + read->size());
      }
    }
    if (next == 0) return false;
    reached = next;
  }
  return false;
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
    const std::optional<OwnReadings>& own_read = own_readings(own);
    if (!own_read) return true;
    for (const NameReading& name_reading : read->by)
      for (const std::u32string& own_reading : *own_read)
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
