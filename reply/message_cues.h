#pragma once
// Cheap cues read off a chat message before any model call: does it point at a
// picture to look at, ask for a picture to be made, or carry a link? Plain byte
// scans with fixed phrase lists; phrases match anywhere, A-Z folded, with no
// word boundaries, while the scheme and "/uploads/" tests are byte-exact.

#include <string>
#include <string_view>

namespace reply {

// Appends the first link of the text ("https://" or "http://", exact case, at
// least 11 bytes once url_end has cut it) to out and gives true; false leaves
// out as it was.
bool find_first_url(std::string_view text, std::string& out);

// True when the text holds a picture link: an absolute http(s) link, or a
// "/uploads/" path at the start of the text or after a byte up to 0x20, ":",
// '"' or "(", that tools::is_image_url accepts. out then holds just that link,
// a relative one behind the base (less one trailing "/" of the base). With
// keep_last the last such link wins, else the first. out is touched only when a
// link is found; neither text may be a view into it.
bool find_upload_links(std::string_view text, std::string_view base_url, std::string& out, bool keep_last);

// True, with the picture's absolute URL in out, when the message asks the bot to
// look at a picture: a picture link in the message or in the reply context
// ("<author>: <text>" of the message replied to) counts on its own; one in the
// last 950 bytes of the context lines (recent chat, newest last) only when the
// message asks about an image in words.
bool wants_image_look(std::string_view message, std::string_view reply_context, std::string_view context_lines,
                      std::string_view base_url, std::string& out);

// True when the first line of the text asks for a picture to be made ("draw ",
// "image of ", ...) and does not merely talk about making them ("workflow",
// "how long", ...).
bool wants_image_gen(std::string_view text);

}  // namespace reply
