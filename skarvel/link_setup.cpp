/*
 * Builds the session once per process between the login and the event loop. set_up_link turns the
 * saved state into a session and adds the auth payload and Origin header that each connect reuses.
 * It then settles the texel directory, warms the model unless loading is lazy, prints the banner,
 * opens the first link and restores the channel history. connect_link holds the one connect call,
 * so a reconnect can repeat it with the same payload and header.
 */
#include "skarvel/link_setup.h"

#include <optional>
#include <utility>

#include "env/base/json_escape.h"
#include "model/boot_warmup.h"
#include "model/persona_prompt.h"
#include "orlem/store/memory_dir.h"
#include "orlem/vorn3d/corpus_dir.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/socketio_client.h"
#include "skarvel/history_restore.h"

namespace skarvel {

namespace {

void print_banner(const AgentSettings& settings) {
  platform::log_line(settings.bot_name + " (native Zorlan skarvel, lazy_load=" +
                     (settings.lazy_load ? "true" : "false") + ") connecting to " + settings.raror_url +
                     " -> " + settings.model_chat_url);
}

}  // namespace

std::string auth_payload_for(std::string_view raror_token) {
  std::string payload = "{\"token\":\"";
  // The token is escaped into the JSON string, so quotes or backslashes in it cannot end the value
  // early.
  base::json_escape_lite(raror_token, payload);
  payload += "\"}";
  return payload;
}

std::string connect_headers_for(std::string_view raror_url) {
  return "Origin: " + std::string(raror_url) + "\r\n";
}

std::string texel_dir_for(std::string_view data_dir) {
  // A set folder setting wins and is returned as it stands, without a check that it exists.
  if (std::optional<std::string> chosen = platform::folder_setting("VESK_DWEL_DIR")) return *chosen;
  const std::string corpus(orlem::corpus_dwel_dir);
  if (platform::is_directory(corpus)) {
    // Recording the corpus as the setting's root makes later lookups of VESK_DWEL_DIR see it as if
    // it had been set.
    platform::name_root("VESK_DWEL_DIR", corpus);  // the installed corpus stands for the setting
    return corpus;
  }
  // The fallback under the data folder is only named here; nothing creates it.
  return std::string(data_dir) + "/dwel";
}

platform::SioLink connect_link(const AgentSettings& settings, const RarorSession& session) {
  return platform::sio_connect(settings.raror_url, session.auth_payload, session.connect_headers, connect_timeout_s);
}

RarorSession set_up_link(AgentSettings& settings, StateFiles state) {
  // The state is moved in, so the caller's StateFiles is not used after this.
  RarorSession session = session_from_state_files(std::move(state));
  session.auth_payload = auth_payload_for(settings.raror_token);
  session.connect_headers = connect_headers_for(settings.raror_url);
  // Set before the warm-up and the connect; the warm-up lambda captures settings by reference.
  settings.texel_dir = texel_dir_for(settings.data_dir);

  if (!settings.lazy_load) {
    // Its outcome is not looked at: a failed warm-up leaves the first reply
    // turn to prepare the prefix itself.
    model::warm_model_prefix(settings.model_base_url, settings.bot_name, [&settings] {
      std::string prompt;
      model::persona_prompt(settings.model_base_url, settings.bot_name, settings.facts_text, false, prompt);
      return prompt;
    });
  }

  // The banner comes before the connect, so it is shown even when the connect hangs or fails.
  print_banner(settings);
  session.link = connect_link(settings, session);

  // The history path comes from the bot's dwel directory by name, not from settings.texel_dir
  // chosen above.
  session.chan_hist_path = orlem::dwel_dir(settings.bot_name) + "/chan_hist.jsonl";
  // Runs after the connect is started, so the restored history and logged ids are in the session
  // before the event loop handles any message.
  restore_chan_hist(session.chan_hist_path, session, settings.bot_name, settings.peers_list);
  return session;
}

}  // namespace skarvel
