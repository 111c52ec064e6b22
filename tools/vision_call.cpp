/*
 * Posts a JSON request body to a vision server through a curl child process and reads the first
 * choice's message text from the reply. vision_call writes the body to one temporary file and has
 * curl post it and save the response to a second file. It then reads that file back within a size
 * bound and passes it to first_answer, which walks from the root object to choices, the first
 * item, message and a string content. Only trimmed, non-blank text is appended, so the returned
 * flag alone tells success. vision_endpoint builds the address from an environment setting.
 */
#include "tools/vision_call.h"

#include <optional>

#include "env/base/ascii.h"
#include "platform/bounded_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace tools {
namespace {

// curl ends the exchange itself at max_time; this only catches a curl that hangs.
constexpr double kCurlSlackS = 5;

// Any break in the chain gives nullopt: a root that is not an object, a missing or empty choices
// array, a message that is not an object, or a content that is not a string. Choices after the
// first are ignored.
std::optional<std::string> first_answer(std::string_view reply) {
  const std::optional<platform::JsonValue> root = platform::json_parse(reply);
  if (!root || root->kind != platform::JsonKind::object) return std::nullopt;
  const platform::JsonValue* choices = platform::json_member_of(*root, "choices", platform::JsonKind::array);
  if (choices == nullptr || choices->items.empty()) return std::nullopt;
  const platform::JsonValue* message =
      platform::json_member_of(choices->items.front(), "message", platform::JsonKind::object);
  if (message == nullptr) return std::nullopt;
  return platform::json_string_member(*message, "content");
}

}  // namespace

bool vision_call(std::string_view url, std::string_view body, int64_t max_time_s, std::string& out) {
  const platform::TempFile request("gui-req");
  const platform::TempFile reply("gui-res");
  // An empty path means that temporary file could not be made, so curl is never started.
  if (request.path.empty() || reply.path.empty()) return false;
  if (!platform::write_file(request.path, body, 0600)) return false;
  const std::optional<std::string> url_word = platform::shell_quote(url);
  if (!url_word) return false;
  // -q, first of all: no .curlrc of the user's (a proxy, "insecure", a netrc)
  // changes the request.
  const std::string command = "curl -q -sf --max-time " + std::to_string(max_time_s) +
                              " -X POST -H 'Content-Type: application/json' --data-binary @" +
                              *platform::shell_quote(request.path) + " " + *url_word + " -o " +
                              *platform::shell_quote(reply.path) + " >/dev/null 2>&1";
  platform::ShellOptions options;
  // The outer limit sits 5 s past curl's own, so with max_time_s 10 the shell is stopped at 15 s.
  options.time_limit_s = static_cast<double>(max_time_s) + kCurlSlackS;
  // A vision server behind https is checked against the agent's trust anchors.
  options.environment = platform::child_environment({"SSL_CERT_FILE", "SSL_CERT_DIR"});
  // With -f, curl exits non-zero on a status of 400 or more, so the body of an error reply is
  // never parsed even when it looks valid.
  if (platform::run_shell(command, options).status != 0) return false;
  const platform::BoundedFile answer = platform::read_file_bounded(reply.path, platform::kDefaultMaxBodyBytes);
  if (answer.status != platform::FileRead::ok || answer.bytes.empty()) return false;
  const std::optional<std::string> content = first_answer(answer.bytes);
  if (!content) return false;
  const std::string_view text = base::trim_blanks(*content);
  if (text.empty()) return false;
  // The text is appended, not assigned, so whatever the caller already put in out stays in front
  // of the answer.
  out += text;
  return true;
}

std::string vision_endpoint(std::string_view setting, std::string_view fallback) {
  std::string base = platform::env_nonempty(setting).value_or(std::string(fallback));
  while (base.ends_with('/')) base.pop_back();
  return base + "/v1/chat/completions";
}

}  // namespace tools
