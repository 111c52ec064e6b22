#pragma once
// The platform knowledge tool: questions about the Raror chat platform
// (self-hosting, clean-up of uploads, bots, webhooks, message interfaces) are
// answered from the knowledge file <AI root>/vesk/serve/kb/raror_selfhost.md,
// read afresh on every call. Install topics also get the platform's official
// start script, fetched live from the code host's raw-file host
// (NEVO_CODE_RAW_HOST) through the checked fetch.

#include <string>
#include <string_view>

namespace tools {

// Appends the file's sections (split at each "\n## ") that best match the
// topic's words of 4 bytes or more: 3 points for a word in a section's first
// 97 bytes and 1 for a word anywhere in it, best first, the earlier on a tie,
// separated by a blank line, while the answer is under 2777 bytes. With no
// match the trimmed file's first 2777 bytes stand instead (cut at a character
// boundary). An install topic (empty, "selfhost", or holding "install",
// "docker" or "tunnel", A-Z folded) pins the sections whose first 35 bytes hold
// "SELFHOST" at 97 points and ends with "\n\n--- OFFICIAL start.sh ---\n" and
// the script's first 1777 bytes when the fetch answers 200 with a body.
// Nothing is ever reported as an error.
void raror_kb(std::string_view topic, std::string& out);

}  // namespace tools
