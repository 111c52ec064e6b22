/*
 * Scans chat text byte by byte for places where a link starts, lets url_end decide where each link
 * stops, and keeps a link by its length or by tools::is_image_url. find_upload_links does the core
 * work: wants_image_look calls it on the message, then on the reply context, and then on the tail
 * of the recent chat only if the message holds a kImageQuestion phrase, keeping the last picture
 * link each time. wants_image_gen checks phrase lists against the first line only, and a talk
 * phrase there vetoes any request phrase.
 */
#include "reply/message_cues.h"

#include <cstddef>
#include <initializer_list>

#include "env/base/text_match.h"
#include "platform/utf8.h"
#include "reply/review/url_end.h"
#include "tools/image_url.h"

namespace reply {

namespace {

using Phrases = std::initializer_list<std::string_view>;

// If any of these phrases appears in the message, wants_image_look also searches the recent chat;
// a match is any case-folded substring, so "meme" also hits "memes".
const Phrases kImageQuestion = {"what is this", "solve this", "read this",   "rate this",  "what pokemon",
                                "analyze",      "this image", "this picture", "this photo", "screenshot",
                                "meme",         "explain",    "caption",      "look at",    "describe"};
// These are checked before kImageGenRequest and win over it; the trailing blank in "image gen "
// stops "image generation" from vetoing.
const Phrases kImageGenTalk = {"image gen ", "workflow", "seconds", "how fast", "how long"};
// The trailing blanks make "draw " miss "drawing", but since there are no word boundaries,
// "withdraw " still hits.
const Phrases kImageGenRequest = {"draw ",      "paint ",     "sketch ",       "render ",
                                  "generate a", "generate me", "make me a pic", "make a pic",
                                  "picture of ", "image of ",   "photo of ",     "illustration of "};

// Only so much of the recent chat is searched for a picture the message may mean.
constexpr std::size_t kContextTailBytes = 950;
// A link needs more than the scheme and a few bytes to count.
constexpr std::size_t kMinLinkBytes = 11;

constexpr std::string_view kUploadsPrefix = "/uploads/";

bool scheme_at(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  return rest.starts_with("https://") || rest.starts_with("http://");
}

// These are the bytes after which a relative "/uploads/" path may begin: blanks and control bytes,
// a colon as in "name:/uploads/", a quote, or an opening parenthesis. A letter before the prefix
// rules the path out.
bool may_precede_upload(unsigned char byte) { return byte <= 0x20 || byte == ':' || byte == '"' || byte == '('; }

// The strict < needs at least one byte after the prefix, so a text that ends in "/uploads/" gives
// no link.
bool upload_at(std::string_view text, std::size_t at) {
  return at + kUploadsPrefix.size() < text.size() && text.substr(at).starts_with(kUploadsPrefix) &&
         (at == 0 || may_precede_upload(static_cast<unsigned char>(text[at - 1])));
}

}  // namespace

bool find_first_url(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!scheme_at(text, i)) continue;
    const std::size_t end = url_end(text, i);
    if (end >= i + kMinLinkBytes) {
      out.append(text.substr(i, end - i));
      return true;
    }
  }
  return false;
}

bool find_upload_links(std::string_view text, std::string_view base_url, std::string& out, bool keep_last) {
  bool found = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool relative = upload_at(text, i);
    if (!relative && !scheme_at(text, i)) {
      ++i;
      continue;
    }
    const std::size_t end = url_end(text, i);
    const std::string_view link = text.substr(i, end - i);
    if (tools::is_image_url(link)) {
      // out is cleared only on a picture hit, so a miss leaves it as it was; with keep_last, each
      // later hit replaces the earlier one.
      out.clear();
      if (relative) {
        out.append(base_url);
        if (!out.empty() && out.back() == '/') out.pop_back();
      }
      out.append(link);
      if (!keep_last) return true;
      found = true;
    }
    // The scan jumps past the link just read, so a path inside that link is not matched again; the
    // i + 1 branch keeps the loop moving if url_end gives no progress.
    i = end > i ? end : i + 1;
  }
  return found;
}

bool wants_image_look(std::string_view message, std::string_view reply_context, std::string_view context_lines,
                      std::string_view base_url, std::string& out) {
  // An earlier source that holds a picture link shadows the later sources entirely.
  if (find_upload_links(message, base_url, out, true)) return true;
  if (find_upload_links(reply_context, base_url, out, true)) return true;
  if (!base::contains_any_ci(message, kImageQuestion)) return false;
  // A relative path whose slash falls exactly at the start of the tail still counts, because at ==
  // 0 needs no byte before it.
  return find_upload_links(platform::utf8_tail(context_lines, kContextTailBytes), base_url, out, true);
}

bool wants_image_gen(std::string_view text) {
  // With no newline, find gives npos, and substr(0, npos) takes the whole text.
  const std::string_view first_line = text.substr(0, text.find('\n'));
  if (base::contains_any_ci(first_line, kImageGenTalk)) return false;
  return base::contains_any_ci(first_line, kImageGenRequest);
}

}  // namespace reply
