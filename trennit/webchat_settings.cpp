#include "trennit/webchat_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/vorn3d/corpus_dir.h"
#include "platform/bounded_file.h"
#include "platform/environment.h"
#include "platform/file_open.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace trennit {
namespace {

std::string dwel_dir_for(const std::string& home) {
  if (std::optional<std::string> chosen = platform::folder_setting("VESK_DWEL_DIR")) return *chosen;
  const std::string corpus(orlem::corpus_dwel_dir);
  if (platform::is_directory(corpus)) {
    platform::name_root("VESK_DWEL_DIR", corpus);  // the installed corpus stands for the setting
    return corpus;
  }
  return home + "/.local/share/nevo/dwel";
}

// Only what is not there at all means no token: a link that leads nowhere is
// there, and must not switch the token check off, at the file as at any
// folder on its way (a dangling link or a plain file at ~/.config/vesk, say).
// So the file is missing only when each folder above it is a folder or
// itself missing, up to one that is there as a folder.
bool names_nothing(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) return false;
  const std::string folder = platform::path_folder(path);
  if (folder == path) return false;
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  return names_nothing(folder);
}

bool cookie_safe(std::string_view token) {
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ';') return false;
  }
  return true;
}

}  // namespace

int port_from_argument(std::string_view argument) {
  const std::optional<int64_t> value = platform::parse_int64(argument);
  if (!value || *value < 1 || *value > 65535) return kDefaultPort;
  return static_cast<int>(*value);
}

std::string home_directory() {
  if (std::optional<std::string> home = platform::env_nonempty("HOME")) return *home;
  return platform::env_lookup("USERPROFILE").value_or("");
}

WebChatSettings settle_webchat_settings(const std::vector<std::string>& arguments, const std::string& ai_root) {
  WebChatSettings settings;
  if (arguments.size() > 1) settings.port = port_from_argument(arguments[1]);
  if (arguments.size() > 2) settings.upstream_url = arguments[2];
  settings.dwel_dir = dwel_dir_for(home_directory());
  settings.page_path = ai_root + "/vesk/serve/nevo_chat.html";
  settings.icon_path = ai_root + "/assets/nevo-icon.png";
  return settings;
}

std::string token_file_path(const std::string& home) { return home + "/.config/vesk/chat_ui.token"; }

TokenFile read_token_file(const std::string& path) {
  TokenFile result;
  if (names_nothing(path)) return result;
  // A settings file, so a link to it is followed; the line below is the one
  // line a refused file gets.
  const platform::BoundedFile content =
      platform::read_file_bounded(path, kTokenFileCap, platform::FileLinks::follow, platform::FileNotes::quiet);
  if (content.status != platform::FileRead::ok) {
    result.ok = false;
    result.error = "token file " + base::log_safe(path) + " cannot be read (a regular file of at most 4096 bytes)";
    return result;
  }
  const std::string_view token = base::trim_blanks(content.bytes);
  if (token.empty()) {
    result.ok = false;
    result.error = "token file " + base::log_safe(path) + " holds no token";
  } else if (!cookie_safe(token)) {
    result.ok = false;
    result.error = "token file " + base::log_safe(path) + " holds a control byte or ';' in its token";
  } else {
    result.token = std::string(token);
  }
  return result;
}

}  // namespace trennit
