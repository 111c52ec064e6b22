#pragma once
// Two rewrites of outgoing text: the privacy and ownership rewrite (the
// author's and the chat server owner's real names become their handles, the
// author's cipher stays his, host paths are hidden), and the filter that takes
// out links the model made up.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reply {

// One protected name form, known only by the window hash of its bytes. The
// boundary rule and the replacement belong to the entry's place in the table.
struct ProtectedName {
  std::size_t width = 0;                // the name form's length in bytes
  std::optional<std::uint32_t> digest;  // window_hash of the name form; none: the entry is off
};

// The deployment's settings of both rewrites.
struct PrivacySettings {
  // In table order: A (the author, width 15), B (the chat server's owner, width
  // 19), C (the author, width 7, whole words only), D (the author, width 6).
  std::array<ProtectedName, 4> names = {{{15, std::nullopt}, {19, std::nullopt}, {7, std::nullopt}, {6, std::nullopt}}};
  // The maker's own site: "https://" and a host, no path, no trailing "/".
  // Empty: no link is kept for being the site root.
  std::string site_root;
};

// What both rewrites use until start-up sets the deployment's values: every
// protected-name entry off, no site root.
const PrivacySettings& privacy_settings();
void set_privacy_settings(PrivacySettings settings);

// The keyless window hash of the protected-name table: from 7777, for each byte
// with A-Z folded to a-z, value = (value * 33 + byte) mod 1000003. A digest is
// this hash of the name form.
std::uint32_t window_hash(std::string_view window);

// `out` becomes the text with, tried at each byte in this order: entry A, "my own
// cipher" (to "Ferrow's custom cipher"), entry B, "olbrun, f." and "f. olbrun"
// (to "Ferrow"), the HOME directory of at least 5 bytes (to "~"), "/mnt/data/" (to
// "workspace/"), entry C as a whole word, entry D. Phrases compare ASCII
// case-insensitively; replacements are never rewritten again. `text` may be a
// view into `out`.
void scrub_private_text(std::string_view text, std::string& out);

// Appends the text to `out` with every http:// or https:// link taken out that
// the reference (what the model was shown) does not contain, ASCII
// case-insensitive; the bare site root is kept while the reference links under
// it. Around a dropped link an empty "(" ")" pair goes, and before a closing
// mark one dangling connector (" at ", " on ", ...) and the blanks before it go.
// Neither text may be a view into `out`.
void filter_reply_links(std::string_view text, std::string_view reference, std::string& out);

}  // namespace reply
