/*
 * Builds the key in a local string and appends it to out only at the end, so the 120-byte cut
 * applies to the new key alone.
 */
#include "env/tmap/tmap_key.h"

namespace env {

void tmap_key(std::string_view text, bool fold_digits, std::string& out) {
  std::string key;
  bool pending_blank = false;
  bool in_digits = false;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20) {
      pending_blank = true;
      in_digits = false;
      continue;
    }
    if (pending_blank && !key.empty()) key.push_back(' ');
    pending_blank = false;
    if (fold_digits && byte >= '0' && byte <= '9') {
      if (!in_digits) key.push_back('#');
      in_digits = true;
      continue;
    }
    key.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 0x20) : c);
    in_digits = false;
  }
  if (key.size() > kTmapKeyBytes) key.resize(kTmapKeyBytes);
  // A blank is only written before a kept byte, so only the cut can leave one at the end: 119 x's,
  // a blank and yz cut at 120 end on that blank.
  if (!key.empty() && key.back() == ' ') key.pop_back();
  out += key;
}

}  // namespace env
