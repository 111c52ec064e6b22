#include "skarvel/session/tool_status.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace skarvel {

namespace {

constexpr std::size_t kStoredArgMaxBytes = 80;
constexpr std::size_t kShownArgMaxBytes = 60;
constexpr int64_t kFreshNanos = 120'000'000'000;
constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;
// A record of a tool name, an 80-byte argument, a phase and a time; a larger
// file is no status of ours and reads as none (one log line).
constexpr std::size_t kStatusFileMaxBytes = 4096;

constexpr std::string_view kHeader =
    "KNOWN LIVE TOOL STATE (only this is real; if a bot is not listed as running a tool, you do not know what they "
    "are doing and must say you do not know):";

// The name becomes one directory below .local/share, never a path of its own.
bool names_one_directory(std::string_view persona) {
  return !persona.empty() && persona.front() != '.' && persona.find('/') == std::string_view::npos &&
         persona.find('\0') == std::string_view::npos && persona.find("..") == std::string_view::npos;
}

struct ToolStatus {
  std::string tool;
  std::string arg;
  std::string phase;
  int64_t ts = 0;
};

std::optional<ToolStatus> read_status(std::string_view persona) {
  std::string path;
  if (!tool_status_path(persona, path)) return std::nullopt;
  const platform::BoundedFile file = platform::read_file_bounded(path, kStatusFileMaxBytes);
  if (file.status != platform::FileRead::ok) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(base::trim_blanks(file.bytes));
  if (!root || root->kind != platform::JsonKind::object) return std::nullopt;
  std::optional<int64_t> ts = platform::json_int_member(*root, "ts");
  std::optional<std::string> tool = platform::json_string_member(*root, "tool");
  std::optional<std::string> phase = platform::json_string_member(*root, "phase");
  if (!ts || !tool || !phase) return std::nullopt;
  return ToolStatus{.tool = std::move(*tool),
                    .arg = platform::json_string_member(*root, "arg").value_or(""),
                    .phase = std::move(*phase),
                    .ts = *ts};
}

// A status from the future counts as fresh.
bool is_fresh(int64_t ts) { return ts > platform::wall_unix_nanos() - kFreshNanos; }

void append_peer_line(std::string_view peer, std::string& out) {
  out += '\n';
  out.append(peer);
  out += ": ";
  const std::optional<ToolStatus> status = read_status(peer);
  if (!status || !is_fresh(status->ts)) {
    out += "none";
    return;
  }
  // A peer's file is outside text: none of its lines may pass for a line of the block.
  base::append_prompt_line(status->phase, out);
  out += ' ';
  base::append_prompt_line(status->tool, out);
  if (status->arg.empty()) return;
  out += " (";
  base::append_prompt_line(platform::utf8_head(status->arg, kShownArgMaxBytes), out);
  out += ')';
}

}  // namespace

bool tool_status_path(std::string_view persona, std::string& out) {
  if (!names_one_directory(persona)) return false;
  std::string dir = platform::env_nonempty("HOME").value_or("");
  dir += "/.local/share/";
  for (char c : persona) dir += base::lower_ascii(c);
  ::mkdir(dir.c_str(), kDirMode);  // an existing directory is fine; a failure shows as a failed write or read
  out += dir;
  out += "/tool_status";
  return true;
}

void tool_status_write(std::string_view persona, std::string_view tool, std::string_view arg,
                       std::string_view phase) {
  std::string path;
  if (!tool_status_path(persona, path)) return;
  std::string line = "{\"bot\":\"";
  base::json_escape_lite(persona, line);
  line += "\",\"tool\":\"";
  base::json_escape_lite(tool, line);
  line += "\",\"arg\":\"";
  base::json_escape_lite(platform::utf8_head(arg, kStoredArgMaxBytes), line);
  line += "\",\"phase\":\"";
  base::json_escape_lite(phase, line);
  line += "\",\"ts\":";
  line += std::to_string(platform::wall_unix_nanos());
  line += "}\n";
  (void)platform::write_file_atomic(path, line, kFileMode);
}

void live_tool_state(std::string_view own_persona, std::string_view peers, std::string& out) {
  out += kHeader;
  while (true) {
    const std::size_t comma = peers.find(',');
    const std::string_view peer = base::trim_blanks(peers.substr(0, comma));
    if (!peer.empty() && !base::equals_ci(peer, own_persona)) append_peer_line(peer, out);
    if (comma == std::string_view::npos) return;
    peers.remove_prefix(comma + 1);
  }
}

}  // namespace skarvel
