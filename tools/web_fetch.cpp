/*
 * Turns one tool argument into text for the model. web_fetch splits off an optional "#grep="
 * keyword, then sends the address down one of three paths. Image addresses go to vision_inspect.
 * Owner/repo addresses of the code host go to repository_answer, which reads the raw README and
 * the API's file tree. Every other address goes to page_answer, which rewrites code-host views to
 * the raw-file host before fetching. Each body found becomes grep_lines output, a capped raw slice
 * or stripped, scrubbed page text, and each failure is a fixed sentence. Every helper only appends
 * to out, so text already there stays.
 */
#include "tools/web_fetch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/json.h"
#include "platform/utf8.h"
#include "reply/review/privacy_rewrite.h"
#include "skarvel/session/chat_server.h"
#include "tools/fetch_headers.h"
#include "tools/fetch_hosts.h"
#include "tools/http_get_following.h"
#include "tools/image_url.h"
#include "tools/strip_html.h"
#include "tools/vision_inspect.h"

namespace tools {
namespace {

// Searched for in the untrimmed argument, and only its first occurrence splits, so the keyword may
// itself contain the marker.
constexpr std::string_view kGrepMarker = "#grep=";
// Sent with every picture; a grep keyword on an image address is never passed on.
constexpr std::string_view kImageQuestion = "Transcribe all visible text and describe the meme, people, or scene";

// Each http_get_following call gets its own deadline in milliseconds, so a repository answer makes
// up to three calls of this length.
constexpr int64_t kRepositoryDeadlineMs = 10000;
constexpr int64_t kPageDeadlineMs = 11777;
constexpr std::size_t kReadmeBytes = 1400;
// The listing writes at most this many blob paths.
constexpr int kListedPaths = 57;
// Raw-host files are shown verbatim up to this many bytes, with no HTML stripping.
constexpr std::size_t kRawFileBytes = 3800;
constexpr int64_t kPageTextCap = 5777;
// Page text that trims to fewer bytes than this is checked for app-shell signs; 45 bytes or more
// is kept whatever the page holds.
constexpr std::size_t kShellTextBytes = 45;
// grep_lines stops after the first match window that leaves out longer than this, counting text
// out already held.
constexpr std::size_t kGrepBudget = 3600;
// A keyword longer than the whole grep answer could never be shown by it; an
// argument carrying one is refused like an address that gives no answer.
constexpr std::size_t kGrepKeywordMaxBytes = kGrepBudget;
// Longer lines are cut to a window of this many bytes.
constexpr std::size_t kGrepLineBytes = 300;

// The three code-host forms (web pages, raw files, the API's repository root) are rebuilt from the
// host functions on each call.
std::string code_web_prefix() { return "https://" + code_web_host() + "/"; }
std::string code_raw_prefix() { return "https://" + code_raw_host() + "/"; }
std::string code_api_prefix() { return "https://" + code_api_host() + "/repos/"; }

// The shared user-agent line, then the API's JSON media type as a second CRLF-ended header line;
// only the tree request uses it.
std::string code_api_headers() {
  return std::string(fetch_user_agent_header) + "Accept: application/vnd.github+json\r\n";
}

// Removes every trailing slash, so "a//" becomes "a" and "/" becomes empty.
std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// A 200 with an empty body does not count, so page_answer reports it as "Fetch failed HTTP 200".
bool found(const platform::HttpResponse& response) { return response.status == 200 && !response.body.empty(); }

// A picture: looked at by the vision servers, never read as a page.
void inspect_image(std::string_view url, std::string& out) {
  std::string address;
  // A path starting with "/" is an upload: the upload base loses its trailing slashes first, so
  // the join adds no doubled slash from the base.
  if (url.starts_with("/")) address = std::string(without_trailing_slashes(skarvel::upload_base_url()));
  address += url;
  std::string observation;
  // An empty observation counts as failure, so the model gets the unavailable sentence rather than
  // an empty label.
  if (vision_inspect(address, kImageQuestion, observation) && !observation.empty()) {
    out += "IMAGE VISION OBSERVATION: ";
    out += observation;
  } else {
    out += "Image inspection unavailable right now.";
  }
}

// owner/repo of a repository address, or nothing. A query, a fragment and one
// ".git" ending are taken off: the code host knows the repository without them.
std::optional<std::string> repository_name(std::string_view url) {
  const std::string prefix = code_web_prefix();
  if (url.size() <= prefix.size() || !base::starts_with_ci(url, prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  rest = without_trailing_slashes(rest.substr(0, rest.find_first_of("?#")));
  if (rest.ends_with(".git")) rest = without_trailing_slashes(rest.substr(0, rest.size() - 4));
  if (std::count(rest.begin(), rest.end(), '/') != 1) return std::nullopt;
  return std::string(rest);
}

void list_tree_files(std::string_view tree_body, std::string& out) {
  // A body that is not a JSON object, or has no "tree" array, lists nothing, though the caller has
  // already written the FILES header.
  const std::optional<platform::JsonValue> root = platform::json_parse(tree_body);
  if (!root || root->kind != platform::JsonKind::object) return;
  const platform::JsonValue* tree = platform::json_member_of(*root, "tree", platform::JsonKind::array);
  if (tree == nullptr) return;
  int listed = 0;
  for (const platform::JsonValue& entry : tree->items) {
    const std::optional<std::string> type = platform::json_string_member(entry, "type");
    const std::optional<std::string> path = platform::json_string_member(entry, "path");
    // Only blobs are listed; directory entries and entries without a string type and path are
    // skipped.
    if (!type || !path || *type != "blob") continue;
    out += "  ";
    out += *path;
    out += "\n";
    // The marker follows the 57th path whether or not more blobs remain.
    if (++listed == kListedPaths) {
      out += "  ...(more files)\n";
      return;
    }
  }
}

void repository_answer(const std::string& repository, std::string_view keyword, std::string& out) {
  const std::string raw = code_raw_prefix() + repository;
  // The README is tried on main, then on master when main gives any status but 200; the tree
  // request is made either way.
  platform::HttpResponse readme = http_get_following(raw + "/main/README.md", fetch_user_agent_header, kRepositoryDeadlineMs);
  if (readme.status != 200)
    readme = http_get_following(raw + "/master/README.md", fetch_user_agent_header, kRepositoryDeadlineMs);
  const platform::HttpResponse tree =
      http_get_following(code_api_prefix() + repository + "/git/trees/HEAD?recursive=1", code_api_headers(), kRepositoryDeadlineMs);
  // Only a 404 tree together with no README means the repository is absent. A refused tree (403,
  // say) or a README that was found falls through to the normal answer.
  if (tree.status == 404 && readme.status != 200) {
    out += "HTTP 404 Not Found: ";
    out += code_web_prefix();
    out += repository;
    out += " does NOT exist publicly on GitHub (closed-source/proprietary or nonexistent repo). State plainly that no "
           "public GitHub repository exists at ";
    out += repository;
    out += " \u2014 NEVER say the page failed to load.";
    return;
  }
  out += "GITHUB REPO: ";
  out += repository;
  out += "\n";
  // The FILES header is written for any non-empty 200 tree body, even one that lists no paths.
  if (found(tree)) {
    out += "FILES (use web_fetch with ";
    out += code_web_prefix();
    out += repository;
    out += "/blob/HEAD/<path> or append #grep=keyword):\n";
    list_tree_files(tree.body, out);
  }
  if (found(readme)) {
    out += "\nREADME:\n";
    // A keyword greps the README instead of showing its head, and grep_lines' budget counts the
    // header and file list already in out.
    if (!keyword.empty()) {
      grep_lines(readme.body, keyword, out);
    } else {
      out.append(readme.body, 0, kReadmeBytes);
    }
  }
}

// File views of the code host are read from its raw-file host; its other pages
// are taken for a repository's README.
std::string fetch_address(std::string_view url) {
  // Example: ".../owner/repo/blob/main/src/a.c" becomes raw "owner/repo/main/src/a.c", and
  // ".../owner/repo/tree/main" becomes raw "owner/repo/tree/main/main/README.md"; no query or
  // fragment is removed here.
  const std::string prefix = code_web_prefix();
  if (url.size() <= prefix.size() || !base::starts_with_ci(url, prefix)) return std::string(url);
  const std::string_view rest = url.substr(prefix.size());
  const std::size_t blob = rest.find("/blob/");
  if (blob != std::string_view::npos && blob > 0)
    return code_raw_prefix() + std::string(rest.substr(0, blob)) + "/" + std::string(rest.substr(blob + 6));
  return code_raw_prefix() + std::string(without_trailing_slashes(rest)) + "/main/README.md";
}

bool looks_like_app_shell(std::string_view body, std::string_view address) {
  // Markers are matched case-insensitively, so id="ROOT" counts. An address containing
  // spa_page_host() counts whatever its body holds.
  return base::contains_any_ci(body, {"<iframe", "id=\"root\"", "id=\"app\""}) ||
         base::contains_ci(address, spa_page_host());
}

void page_text(std::string_view body, std::string_view address, std::string& out) {
  // mark lets the short-text case drop only this page's text and leave earlier contents of out
  // alone.
  const std::size_t mark = out.size();
  std::string text;
  strip_html(body, text, kPageTextCap);
  std::string clean;
  reply::scrub_private_text(text, clean);
  out += clean;
  // Enough text is kept even on the app host; only short text is replaced, and only when shell
  // signs or the host apply.
  if (base::trim_blanks(std::string_view(out).substr(mark)).size() >= kShellTextBytes) return;
  if (!looks_like_app_shell(body, address)) return;
  out.resize(mark);
  out += "CLIENT_SIDE_SPA_UNREADABLE: ";
  out += address;
  out += " returned a client-side JS/iframe shell with no server-rendered text. State plainly that you cannot read "
         "the client-rendered contents of that page over HTTP \u2014 NEVER invent or guess any scores, token counts, or "
         "benchmark claims from the URL slug.";
}

void page_answer(std::string_view url, std::string_view keyword, std::string& out) {
  std::string address = fetch_address(url);
  platform::HttpResponse response = http_get_following(address, fetch_user_agent_header, kPageDeadlineMs);
  // Judged on the rewritten address, so code-host views and direct raw addresses both get the
  // master retry and the verbatim slice.
  const bool raw_host = base::contains_ci(address, code_raw_host());
  const std::size_t main_branch = address.find("/main/");
  // One retry: the first "/main/" becomes "/master/", and any later 404 sentence names that master
  // address.
  if (response.status == 404 && raw_host && main_branch != std::string::npos) {
    address.replace(main_branch, 6, "/master/");
    response = http_get_following(address, fetch_user_agent_header, kPageDeadlineMs);
  }
  // Order: a keyword greps the raw body (HTML included), raw-host files are sliced without
  // stripping, and other pages are stripped.
  if (found(response)) {
    if (!keyword.empty()) {
      grep_lines(response.body, keyword, out);
    } else if (raw_host) {
      out.append(response.body, 0, kRawFileBytes);
    } else {
      page_text(response.body, address, out);
    }
    return;
  }
  if (response.status == 404) {
    out += "HTTP 404 Not Found: ";
    out += address;
    out += " returned HTTP 404 (no public page or file exists at this URL). State plainly that this URL returned 404 "
           "Not Found \u2014 NEVER say the site failed to load.";
    return;
  }
  // Every other outcome ends here, including an empty 200, a redirect status and status 0 when no
  // answer came.
  out += "Fetch failed HTTP ";
  out += std::to_string(response.status);
}

// A printed line: whole when short, else about kGrepLineBytes around the
// keyword (the line's head when it holds none), cut at character boundaries.
void append_grep_line(std::string_view line, std::string_view keyword, std::string& out) {
  if (line.size() <= kGrepLineBytes) {
    out += line;
    return;
  }
  const std::size_t match = base::find_ci(line, keyword);
  std::size_t start = 0;
  // A match ending within the first 150 bytes keeps start at 0. Otherwise the window starts 150
  // bytes before the match, capped so it ends at the line's end. Example: a 2006-byte line with
  // the keyword at 1000 gives start min(850, 1706) = 850.
  if (match != std::string_view::npos && match + keyword.size() > kGrepLineBytes / 2)
    start = std::min(match - std::min(match, kGrepLineBytes / 2), line.size() - kGrepLineBytes);
  // Moves start forward past UTF-8 continuation bytes so the piece begins on a character;
  // utf8_head keeps its end on one too.
  while (start > 0 && start < line.size() && platform::is_continuation_byte(static_cast<unsigned char>(line[start])))
    ++start;
  const std::string_view piece = platform::utf8_head(line.substr(start), kGrepLineBytes);
  if (start > 0) out += "...";
  out += piece;
  if (start + piece.size() < line.size()) out += "...";
}

}  // namespace

void grep_lines(std::string_view text, std::string_view keyword, std::string& out) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty last line, empty text has zero lines, and a CR before a newline
  // stays in its line.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  int64_t last_printed = -1;
  int64_t matches = 0;
  const auto count = static_cast<int64_t>(lines.size());
  for (int64_t i = 0; i < count; ++i) {
    if (!base::contains_ci(lines[static_cast<std::size_t>(i)], keyword)) continue;
    const int64_t first = std::max<int64_t>(0, i - 1);
    const int64_t last = std::min(i + 2, count - 1);
    if (last_printed >= 0 && first > last_printed + 1) out += "...\n";
    for (int64_t k = std::max(first, last_printed + 1); k <= last; ++k) {
      out += std::to_string(k + 1);
      out += ": ";
      append_grep_line(lines[static_cast<std::size_t>(k)], keyword, out);
      out += "\n";
      last_printed = k;
    }
    ++matches;
    // The budget is checked only after a whole window, so out can pass it by up to three lines.
    if (out.size() > kGrepBudget) break;
  }
  if (matches > 0) return;
  out += "(no lines matching '";
  out += keyword;
  out += "' in ";
  out += std::to_string(count);
  out += " lines)\n";
}

void web_fetch(std::string_view argument, std::string& out) {
  // Without a marker the whole trimmed argument is the address. A marker at position 0 is not
  // split, so an argument that begins with "#grep=" is taken whole as the address.
  std::string_view url = base::trim_blanks(argument);
  std::string_view keyword;
  const std::size_t marker = argument.find(kGrepMarker);
  if (marker != std::string_view::npos && marker > 0) {
    url = base::trim_blanks(argument.substr(0, marker));
    keyword = base::trim_blanks(argument.substr(marker + kGrepMarker.size()));
  }
  // Images are checked before the keyword limit, so any keyword on an image address is ignored.
  if (is_image_url(url)) {
    inspect_image(url, out);
    return;
  }
  // An oversized keyword gets the same answer as an unreachable address, and no request is made.
  if (keyword.size() > kGrepKeywordMaxBytes) {
    out += "Fetch failed HTTP 0";
    return;
  }
  if (const std::optional<std::string> repository = repository_name(url)) {
    repository_answer(*repository, keyword, out);
    return;
  }
  page_answer(url, keyword, out);
}

}  // namespace tools
