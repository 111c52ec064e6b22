/*
 * Runs one image request from prompt to public link. The trimmed prompt is checked for length and
 * banned words, then sent to the local studio as a JSON body, and the studio's event stream is
 * searched for the last finished file name. That name must stay inside the output folder. The file
 * is uploaded as a form field carrying the session token and is deleted whatever the upload did,
 * and the url in the upload's JSON answer is reported. A failing step appends its own fixed error
 * sentence and stops.
 */
#include "tools/vesk_gen.h"

#include <unistd.h>

#include <optional>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/text_match.h"
#include "platform/environment.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/utf8.h"
#include "skarvel/session/chat_server.h"

namespace tools {
namespace {

constexpr std::size_t kPromptMin = 3;
constexpr std::size_t kPromptMax = 400;
constexpr int64_t kStudioDeadlineMs = 215000;
constexpr int64_t kUploadDeadlineMs = 15000;
// Far above the few events of one generation; past it the studio is not heard out.
constexpr std::size_t kEventStreamCap = std::size_t{16} << 20;
// Upload answers larger than this are treated as holding no url, without being parsed.
constexpr std::size_t kUploadAnswerCap = std::size_t{1} << 20;

constexpr std::string_view kPromptError = "vesk_gen error: provide a descriptive safe-for-work image prompt.";
constexpr std::string_view kRefusal = "vesk_gen refused: strictly safe-for-work images only.";
constexpr std::string_view kStudioError = "vesk_gen error: local Vesk-Gen studio (:8763) did not respond.";
constexpr std::string_view kNoFileError = "vesk_gen error: image generation finished without an output file.";
constexpr std::string_view kUploadError = "vesk_gen error: image generated but Raror upload failed.";
constexpr std::string_view kNoUrlError = "vesk_gen error: Raror upload response had no URL.";

// As curl -f: no answer, or an HTTP error status.
bool failed(const platform::HttpResponse& response) { return response.status == 0 || response.status >= 400; }

std::string request_body(std::string_view prompt) {
  std::string body = "{\"prompt\":\"";
  // The prompt is cut to 400 bytes at a character boundary before escaping, so the escaped text
  // can be longer than 400 bytes.
  base::json_escape_lite(platform::utf8_head(prompt, kPromptMax), body);
  body +=
      "\",\"negative\":\"blurry, low quality, bad anatomy, deformed, nsfw, nude, watermark\",\"backend\":\"qiro\","
      "\"steps\":4,\"guidance\":1.0,\"width\":832,\"height\":1024,\"save_images\":true}";
  return body;
}

// The studio's answer: an event stream, whatever its status line said.
std::optional<std::string> ask_studio(std::string_view prompt) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(kStudioGenerateUrl);
  request.header_lines = "Content-Type: application/json\r\n";
  request.body = request_body(prompt);
  request.deadline_ms = kStudioDeadlineMs;
  platform::HttpStreamHandle stream = platform::http_stream_open(request);
  std::string events;
  // The cap is checked after each step appends, so the text can run past the cap by one step's
  // worth before reading stops. The status is judged afterwards either way.
  while (platform::http_stream_step(*stream, events) && events.size() <= kEventStreamCap) {
  }
  if (failed(platform::http_stream_result(*stream))) return std::nullopt;
  return events;
}

// The file name of the last "done" event that names one.
std::string finished_file(std::string_view events) {
  std::string name;
  while (!events.empty()) {
    const std::size_t end = events.find('\n');
    std::string_view line = events.substr(0, end);
    // A last line without a newline is still read, and the view is then emptied, which ends the
    // loop.
    events = end == std::string_view::npos ? std::string_view() : events.substr(end + 1);
    // The bytes after the six-byte "data: " prefix are parsed as one JSON event.
    if (!line.starts_with("data: ")) continue;
    std::optional<platform::JsonValue> event = platform::json_parse(line.substr(6));
    if (!event || event->kind != platform::JsonKind::object) continue;
    if (platform::json_string_member(*event, "type") != "done") continue;
    std::optional<std::string> file = platform::json_string_member(*event, "filename");
    // A later done event with a file name replaces an earlier one; one with an empty or missing
    // name keeps the earlier name.
    if (file && !file->empty()) name = std::move(*file);
  }
  return name;
}

// Only a plain relative name inside the output folder is used; a control byte
// would change what the upload form says about the file.
bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  std::size_t start = 0;
  // Using <= lets the last segment be checked too, even an empty one after a trailing slash:
  // "a/.." fails, while "..a" and "a/b/" pass.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string output_folder() {
  if (auto folder = platform::folder_setting("VESK_GEN_OUTPUTS")) return *folder;
  // With neither variable set, home is empty and both candidate folders start at the root.
  std::string home = platform::env_nonempty("HOME").value_or(platform::env_nonempty("USERPROFILE").value_or(""));
  // The first candidate is used only when it is an existing directory; the second is used without
  // any check.
  if (const std::string folder = home + "/Vesk-Gen/outputs"; platform::is_directory(folder)) return folder;
  return home + "/ai/Creative/Vesk-Gen/outputs";
}

// A token that would end its header line is no token at all.
std::string authorization_line() {
  std::string_view token = skarvel::shared_raror_token;
  for (char c : token) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // The header is still sent, now with an empty bearer value.
      token = {};
      break;
    }
  }
  return "Authorization: Bearer " + std::string(token) + "\r\n";
}

platform::HttpResponse upload(const std::string& picture) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = skarvel::upload_base_url() + "/api/upload";
  request.header_lines = authorization_line();
  // The form field is named "image" and declared as JPEG, whatever format the studio saved.
  request.form_file = platform::HttpFormFile{"image", picture, "image/jpeg"};
  request.deadline_ms = kUploadDeadlineMs;
  return platform::http_request(request);
}

std::string uploaded_url(const std::string& answer) {
  if (answer.size() > kUploadAnswerCap) return "";
  std::optional<platform::JsonValue> root = platform::json_parse(answer);
  if (!root || root->kind != platform::JsonKind::object) return "";
  return platform::json_string_member(*root, "url").value_or("");
}

}  // namespace

void vesk_gen(std::string_view argument, std::string& out) {
  const std::string_view prompt = base::trim_blanks(argument);
  if (prompt.size() < kPromptMin) {
    out += kPromptError;
    return;
  }
  // Matches ignore case and may fall anywhere in the prompt, so "Nudes" or "explicitly" are
  // refused as well.
  if (base::contains_any_ci(prompt, {"nsfw", "nude", "naked", "porn", "hentai", "explicit", "topless", "erotic",
                                     "fetish", "gore", "underage", "loli", "shota"})) {
    out += kRefusal;
    return;
  }
  std::optional<std::string> events = ask_studio(prompt);
  if (!events) {
    out += kStudioError;
    return;
  }
  const std::string name = finished_file(*events);
  if (!stays_inside(name)) {
    out += kNoFileError;
    return;
  }
  const std::string picture = output_folder() + "/" + name;
  const platform::HttpResponse answer = upload(picture);
  ::unlink(picture.c_str());
  if (failed(answer)) {
    out += kUploadError;
    return;
  }
  const std::string url = uploaded_url(answer.body);
  if (url.empty()) {
    out += kNoUrlError;
    return;
  }
  // The url appears twice: once after the marker, and once inside the instruction to the model.
  out += "GENERATED_IMAGE_UPLOADED: " + url + "\nInclude this exact " + url +
         " path on its own line in your reply so Raror renders the image inline!";
}

}  // namespace tools
