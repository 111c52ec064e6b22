#include "skarvel/session/speaker_name.h"

#include <algorithm>
#include <iterator>

#include "env/base/ascii.h"

namespace skarvel {

namespace {

constexpr std::string_view kColonStandIn = "\xEF\xBC\x9A";  // U+FF1A FULLWIDTH COLON

bool is_bot_name(std::string_view name, std::string_view bot_name) {
  return !bot_name.empty() && base::equals_ci(name, bot_name);
}

// Letters of other scripts drawn like ASCII ones, as a name's reader sees them.
struct LookAlike {
  char32_t code;
  char ascii;
};
constexpr LookAlike kLookAlikes[] = {
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'},
    {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
    {0x03B9, 'i'}, {0x03BA, 'k'}, {0x03BD, 'v'}, {0x03BF, 'o'}, {0x03C1, 'p'}, {0x0405, 'S'}, {0x0406, 'I'},
    {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'},
    {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0423, 'Y'}, {0x0425, 'X'}, {0x0430, 'a'},
    {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'},
    {0x0456, 'i'}, {0x0458, 'j'}, {0x0474, 'V'}, {0x0475, 'v'}, {0x0501, 'd'}, {0x0131, 'i'},
};

// Characters that show nothing: zero-width spaces and joiners, direction
// marks, the soft hyphen, variation selectors, the byte-order mark.
bool invisible(char32_t code) {
  return code == 0x00AD || code == 0x034F || code == 0x061C || (code >= 0x180B && code <= 0x180E) ||
         (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2060 && code <= 0x206F) || (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF;
}

// The next character of well-formed UTF-8 at `at`, moving `at` past it; a
// byte that starts no well-formed character is taken as it is.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length == 1 || at + length > text.size()) return byte(at++);
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return byte(at++);
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return code;
}

// The name as it reads: full-width forms as their ASCII letters, look-alike
// letters of other scripts as the ASCII ones, invisible characters left out.
// Anything else that is no ASCII stays a byte that matches no letter.
std::string as_read(std::string_view name) {
  std::string read;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t start = at;
    const char32_t code = next_character(name, at);
    if (invisible(code)) continue;
    if (code >= 0xFF01 && code <= 0xFF5E) {
      read += static_cast<char>(code - 0xFEE0);
      continue;
    }
    const auto found = std::find_if(std::begin(kLookAlikes), std::end(kLookAlikes),
                                    [code](const LookAlike& look) { return look.code == code; });
    if (found != std::end(kLookAlikes)) {
      read += found->ascii;
    } else {
      read.append(name.substr(start, at - start));
    }
  }
  return read;
}

// A blank, a control byte or DEL: what a line that goes on starts with.
bool opens_blank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

}  // namespace

std::string speaker_name(std::string_view name, std::optional<int64_t> user_id, int64_t self_id,
                         std::string_view bot_name, bool peer_account) {
  if (user_id && *user_id == self_id) return std::string(bot_name.empty() ? name : bot_name);
  // "Nevo " or "nevo" and a line break is read as "Nevo" wherever names are
  // trimmed (the roster), so it counts as the name itself; so does a name that
  // reads as it ("N\u0435vo" with a Cyrillic e, full-width letters, a
  // zero-width space inside).
  const std::string read = as_read(name);
  const std::string_view trimmed = base::trim_blanks(read);
  const bool agent_name =
      is_bot_name(trimmed, bot_name) || base::equals_ci(trimmed, "nevo") || base::equals_ci(trimmed, "kestel");
  const bool holds_colon = name.find(':') != std::string_view::npos;
  const bool opens_line = name.empty() || opens_blank(name.front());
  // A peer persona keeps its name, but never under this agent's own.
  const bool kept = peer_account && !is_bot_name(trimmed, bot_name);
  if (!holds_colon && !opens_line && (!agent_name || kept)) return std::string(name);
  while (!name.empty() && opens_blank(name.front())) name.remove_prefix(1);
  std::string told;
  for (const char c : name) {
    if (c == ':') {
      told += kColonStandIn;
    } else {
      told += c;
    }
  }
  if (told.empty()) told = "user";
  told += user_id ? " (user " + std::to_string(*user_id) + ")" : std::string(" (user unknown)");
  return told;
}

}  // namespace skarvel
