/*
 * Downloads a linked picture, turns its first frame into a small JPEG with ffmpeg, and asks two
 * vision servers in turn what it shows. vision_inspect fetches within one overall deadline and
 * needs a 2xx status and a non-empty body. first_frame_jpeg then checks the leading bytes to pick
 * the ffmpeg demuxer and converts through two temporary files. The prompt puts up to 200 bytes of
 * the trimmed message between fixed head and tail texts. One request body is built once and sent
 * unchanged to the full server, and to the fast one only when the full server gives no non-blank
 * answer.
 */
#include "tools/vision_inspect.h"

#include <cstdint>
#include <optional>

#include "env/base/ascii.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/utf8.h"
#include "tools/fetch_headers.h"
#include "tools/http_get_following.h"
#include "tools/vision_call.h"
#include "tools/vision_request.h"

namespace tools {
namespace {

constexpr int64_t kDownloadDeadlineMs = 12000;
constexpr double kConvertLimitS = 60;
constexpr std::size_t kMessageBytes = 200;
constexpr int64_t kMaxTokens = 277;
// These are curl max times in seconds, passed per server to vision_call, which adds its own slack
// for the shell.
constexpr int64_t kFullServerSeconds = 17;
constexpr int64_t kFastServerSeconds = 12;

constexpr std::string_view kPromptHead = "Examine this image carefully to answer the user's message: ";
constexpr std::string_view kPromptTail =
    ". Transcribe all visible text/captions verbatim, identify the person/character/meme/object, and explain what "
    "is happening without guessing unrelated items.";

// The ffmpeg demuxer for the picture's own format, read from its first bytes,
// so that a file that only claims to be a picture is never decoded as
// anything else (a playlist, a video container).
std::optional<std::string_view> picture_demuxer(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png_pipe";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpeg_pipe";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
  // The size check keeps substr(8, 4) from starting past the end of a short input.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp_pipe";
  return std::nullopt;
}

// The first frame, at most 575 pixels wide (never enlarged, even height), as
// JPEG bytes; empty when it cannot be made.
std::string first_frame_jpeg(std::string_view picture) {
  // Unrecognised leading bytes stop the conversion here, before any file is written or ffmpeg
  // runs.
  const std::optional<std::string_view> demuxer = picture_demuxer(picture);
  if (!demuxer) return "";
  const platform::TempFile download("chat-dl");
  const platform::TempFile frame("chat-vis");
  if (download.path.empty() || frame.path.empty()) return "";
  if (!platform::write_file(download.path, picture, 0600)) return "";
  // -f forces the demuxer chosen from the bytes, and the protocol whitelist keeps ffmpeg to local
  // files. The scale keeps widths up to 575, and -2 makes an even height keeping the aspect, so
  // 800x400 becomes 575x288 while 300x200 stays.
  const std::string command = "ffmpeg -nostdin -y -protocol_whitelist file -f " + std::string(*demuxer) + " -i " +
                              *platform::shell_quote(download.path) +
                              " -frames:v 1 -vf \"scale='min(575,iw)':-2\" -q:v 5 -f mjpeg " +
                              *platform::shell_quote(frame.path) + " </dev/null >/dev/null 2>&1";
  platform::ShellOptions options;
  options.time_limit_s = kConvertLimitS;
  // A non-zero exit status from the shell gives an empty result, as does a frame file that cannot
  // be read within the size bound.
  if (platform::run_shell(command, options).status != 0) return "";
  platform::BoundedFile jpeg = platform::read_file_bounded(frame.path, platform::kDefaultMaxBodyBytes);
  return jpeg.status == platform::FileRead::ok ? std::move(jpeg.bytes) : std::string();
}

// A call counts only when it succeeded and left non-blank text in out.
bool answered(bool called, const std::string& out) { return called && !base::trim_blanks(out).empty(); }

}  // namespace

bool vision_inspect(std::string_view url, std::string_view message, std::string& out) {
  // 12 s for the whole download, however many redirects it takes.
  const platform::HttpResponse picture =
      http_get_following_within(url, fetch_user_agent_header, kDownloadDeadlineMs);
  if (picture.status < 200 || picture.status > 299 || picture.body.empty()) return false;
  const std::string jpeg = first_frame_jpeg(picture.body);
  if (jpeg.empty()) return false;

  std::string prompt(kPromptHead);
  // utf8_head cuts at 200 bytes without splitting a character. After 199 ASCII bytes, a following
  // two-byte character is dropped whole.
  prompt += platform::utf8_head(base::trim_blanks(message), kMessageBytes);
  prompt += kPromptTail;
  const std::string body = vision_request_json({"nevo-vision", kMaxTokens, jpeg, prompt});

  if (answered(vision_call(vision_endpoint("NEVO_VISION_URL", "http://127.0.0.1:8798"), body, kFullServerSeconds, out), out))
    return true;
  // out is emptied so that the fast server's answer is the only text in it. It is emptied again
  // before returning false, so a failure leaves it empty.
  out.clear();
  if (answered(vision_call(vision_endpoint("NEVO_VISION_FAST_URL", "http://127.0.0.1:8799"), body, kFastServerSeconds, out),
               out))
    return true;
  out.clear();
  return false;
}

}  // namespace tools
