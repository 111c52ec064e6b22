#pragma once
// The plain-HTML result page of the web search service, read by the fixed byte
// strings the service marks its results with, into a short numbered list.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Appends the form-decoded text: '+' becomes a space, '%' and two hex digits
// the byte they spell; anything else, a lone '%' too, is copied.
void form_url_decode(std::string_view text, std::string& out);

// Appends up to 7 hits, each "[<n>] <title> — <address>\n" (no " — " part
// without an address) and, when the result has a snippet, "    <snippet>\n".
// Only written hits are numbered. Returns how many were written.
int64_t parse_ddg_lite(std::string_view page, std::string& out);

}  // namespace tools
