/*
 * Holds the process-wide privacy settings and the two text rewrites that read them.
 * scrub_private_text walks the text one byte at a time, trying hashed name entries, plain phrases
 * and the HOME directory in a fixed order at each position. It copies the byte when no rule
 * matches, and skips each matched span, so replacements are never scanned again.
 * filter_reply_links copies text, keeping a link only when the reference holds it or it is the
 * site root. It also tidies the parentheses or connector a dropped link leaves behind. Until
 * set_privacy_settings runs, every name entry is off.
 */
#include "reply/review/privacy_rewrite.h"

#include <utility>

#include "env/base/text_match.h"
#include "platform/environment.h"
#include "env/base/ascii.h"
#include "reply/review/url_end.h"

namespace reply {

using base::equals_ci;

namespace {

constexpr std::uint64_t kHashSeed = 7777;
constexpr std::uint64_t kHashModulus = 1000003;
constexpr std::uint64_t kHashFactor = 33;

// The home directory takes part only when it is long enough not to match
// ordinary words ("/tmp" does not).
constexpr std::size_t kMinHomeBytes = 5;

constexpr std::string_view kAuthorHandle = "Ferrow";
constexpr std::string_view kOwnerHandle = "Drovak";

// A fixed phrase that plain_at compares ASCII case-insensitively, paired with the text put in its
// place.
struct PlainRule {
  std::string_view pattern;
  std::string_view replacement;
};

constexpr PlainRule kCipher = {"my own cipher", "Ferrow's custom cipher"};
constexpr PlainRule kCitationSurnameFirst = {"olbrun, f.", "Ferrow"};
constexpr PlainRule kCitationInitialFirst = {"f. olbrun", "Ferrow"};
// Both forms keep the trailing slash, so "/mnt/data/x" becomes "workspace/x".
constexpr PlainRule kHostData = {"/mnt/data/", "workspace/"};
constexpr std::string_view kHomeReplacement = "~";

// Indexes into PrivacySettings::names in the table's documented order A, B, C, D.
enum Entry { kEntryA = 0, kEntryB = 1, kEntryC = 2, kEntryD = 3 };

// Where the link filter drops a link at the end of a clause, a connector word
// left before it would dangle ("Read the page at .").
constexpr std::array<std::string_view, 6> kConnectors = {" at ", " on ", " from ", " via ", " see ", " visit "};

// A function-local static, so one settings object serves the whole process. The reference
// privacy_settings returns also sees later set_privacy_settings calls.
PrivacySettings& settings_storage() {
  static PrivacySettings settings;
  return settings;
}

// Bytes that continue a name for the whole-word check: ASCII letters, digits, '_' and '-'. A
// hyphen before the name or a digit after it therefore blocks a match.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An empty pattern never matches, which switches the HOME rule off when HOME is unset or too
// short. The length test keeps substr inside the text.
bool plain_at(std::string_view text, std::size_t p, std::string_view pattern) {
  return !pattern.empty() && p + pattern.size() <= text.size() && equals_ci(text.substr(p, pattern.size()), pattern);
}

// An entry matches only with a digest, a nonzero width and a full window still left in the text.
// The window is hashed with the same letter fold as the digest, so any ASCII case matches.
bool entry_at(std::string_view text, std::size_t p, const ProtectedName& entry) {
  return entry.digest && entry.width > 0 && p + entry.width <= text.size() &&
         window_hash(text.substr(p, entry.width)) == *entry.digest;
}

// The start and end of the text count as boundaries.
bool whole_word_at(std::string_view text, std::size_t p, std::size_t width) {
  const bool starts = p == 0 || !is_name_byte(text[p - 1]);
  const bool ends = p + width == text.size() || !is_name_byte(text[p + width]);
  return starts && ends;
}

bool is_closing_byte(char c) {
  return c == '.' || c == ',' || c == ';' || c == '!' || c == '?' || c == '\n';
}

// The match is ASCII case-insensitive, so " AT " before a link matches the " at " connector too.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ci(text.substr(text.size() - suffix.size()), suffix);
}

// Removes at most one connector, the first in kConnectors that the output ends with, then every
// trailing blank. For example, "go visit at " loses only " at " and becomes "go visit".
void drop_dangling_connector(std::string& out) {
  for (const std::string_view connector : kConnectors) {
    if (ends_with_ci(out, connector)) {
      out.resize(out.size() - connector.size());
      break;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

// A link is kept when the reference holds it anywhere, ASCII case-insensitively. Otherwise only
// the byte-equal site root is kept, and only when the reference holds the root followed by "/".
bool keeps_link(std::string_view link, std::string_view reference) {
  if (base::contains_ci(reference, link)) return true;
  const std::string& root = privacy_settings().site_root;
  return !root.empty() && link == root && base::contains_ci(reference, root + "/");
}

std::size_t link_start_length(std::string_view text, std::size_t p) {
  if (text.substr(p, 8) == "https://") return 8;
  if (text.substr(p, 7) == "http://") return 7;
  return 0;
}

}  // namespace

const PrivacySettings& privacy_settings() { return settings_storage(); }

void set_privacy_settings(PrivacySettings settings) { settings_storage() = std::move(settings); }

// Worked number: "a" gives (7777 * 33 + 97) % 1000003 = 256738, and "A" folds to the same byte.
// Bytes at 0x80 and above are not folded.
std::uint32_t window_hash(std::string_view window) {
  std::uint64_t value = kHashSeed;
  for (const char c : window) {
    std::uint64_t byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte += 0x20;
    // Invariant: value < kHashModulus, so value * 33 + 255 fits in 64 bits.
    value = (value * kHashFactor + byte) % kHashModulus;
  }
  // The modulus is below 2^32, so the narrowing loses nothing.
  return static_cast<std::uint32_t>(value);
}

void scrub_private_text(std::string_view text, std::string& out) {
  const std::array<ProtectedName, 4>& names = privacy_settings().names;
  // HOME is read on every call, so a changed environment applies at once.
  std::string home = platform::env_lookup("HOME").value_or("");
  // A home under 5 bytes becomes empty, which plain_at never matches.
  if (home.size() < kMinHomeBytes) home.clear();

  // The result is built apart from out and swapped in at the end. So out is replaced, not appended
  // to, and text may view out.
  std::string result;
  result.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    // Rule order settles overlaps. Entry A, 15 bytes, is tried before entry C, 7 bytes, so a full
    // name is consumed whole.
    if (entry_at(text, p, names[kEntryA])) {
      result += kAuthorHandle;
      p += names[kEntryA].width;
    } else if (plain_at(text, p, kCipher.pattern)) {
      result += kCipher.replacement;
      p += kCipher.pattern.size();
    } else if (entry_at(text, p, names[kEntryB])) {
      result += kOwnerHandle;
      p += names[kEntryB].width;
    } else if (plain_at(text, p, kCitationSurnameFirst.pattern)) {
      result += kCitationSurnameFirst.replacement;
      p += kCitationSurnameFirst.pattern.size();
    } else if (plain_at(text, p, kCitationInitialFirst.pattern)) {
      result += kCitationInitialFirst.replacement;
      p += kCitationInitialFirst.pattern.size();
    } else if (plain_at(text, p, home)) {
      result += kHomeReplacement;
      p += home.size();
    } else if (plain_at(text, p, kHostData.pattern)) {
      result += kHostData.replacement;
      p += kHostData.pattern.size();
    } else if (entry_at(text, p, names[kEntryC]) && whole_word_at(text, p, names[kEntryC].width)) {
      result += kAuthorHandle;
      p += names[kEntryC].width;
    } else if (entry_at(text, p, names[kEntryD])) {
      result += kAuthorHandle;
      p += names[kEntryD].width;
    } else {
      // When no rule matches, one byte is copied and the scan moves to the next position, so a
      // rule may start mid-word.
      result += text[p];
      ++p;
    }
  }
  out.swap(result);
}

// Bytes outside links are copied one at a time. Each link, from its scheme to url_end, is either
// copied whole or dropped, together with an empty parenthesis pair or a dangling connector.
void filter_reply_links(std::string_view text, std::string_view reference, std::string& out) {
  std::size_t p = 0;
  while (p < text.size()) {
    if (link_start_length(text, p) == 0) {
      out += text[p];
      ++p;
      continue;
    }
    // A link keeps at least its scheme and "//" (url_end gives back no "/"), so p
    // always moves on.
    const std::size_t e = url_end(text, p);
    const std::string_view link = text.substr(p, e - p);
    if (keeps_link(link, reference)) {
      out += link;
      p = e;
    } else if (!out.empty() && out.back() == '(' && e < text.size() && text[e] == ')') {
      out.pop_back();
      p = e + 1;
    } else {
      // The connector goes only when the link ends the text or a closing byte follows it. "Read
      // the page at link." becomes "Read the page.", but "see link for details" becomes "see  for
      // details".
      if (e == text.size() || is_closing_byte(text[e])) drop_dangling_connector(out);
      p = e;
    }
  }
}

}  // namespace reply
