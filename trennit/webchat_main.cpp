#include "trennit/webchat_main.h"

#include "platform/clock.h"
#include "platform/held_writes.h"
#include "platform/http_client.h"
#include "platform/output.h"
#include "platform/stop_signal.h"
#include "tavrel_gf17/ai_root.h"
#include "tavrel_gf17/laws_seal.h"
#include "trennit/chat_relay.h"
#include "trennit/connection.h"
#include "trennit/request_head.h"
#include "trennit/webchat_route.h"

namespace trennit {
namespace {

constexpr int kStartFailed = 1;
constexpr int kAcceptRetryMillis = 10;
constexpr int kHeldTryMillis = 60000;

std::string banner(const WebChatSettings& settings) {
  return "trennit (native Zorlan) listening on http://127.0.0.1:" + std::to_string(settings.port) + " -> " +
         settings.upstream_url + " (auth=" + (settings.token.empty() ? "false" : "true") + ")";
}

}  // namespace

void serve_connection(const WebChatSettings& settings, int connection) {
  const WebChatRequest request = read_request(connection);
  if (request.head_end) {
    if (!origin_allowed(header_value(request.head, "origin")) ||
        !host_allowed(header_value(request.head, "host"), settings.port)) {
      send_all(connection, kForbiddenResponse);
    } else {
      webchat_route(settings, request, connection);
    }
  }
  close_socket(connection);
}

int webchat_main(const std::vector<std::string>& arguments) {
  const std::string root = tavrel::hold_ai_root();
  tavrel::check_laws_seal(root + "/vesk/a1/_tavrel_root.gf17", root + "/vesk/a1/_law_beacon.dwel.gf17");

  WebChatSettings settings = settle_webchat_settings(arguments, root);
  remove_dead_writers_files();
  // Every chat turn asks the model server: its connection stays open.
  platform::http_keep_connections_to(settings.upstream_url);
  settings.listener = open_listener(settings.port);
  if (settings.listener < 0) {
    platform::log_line("bind/listen failed on port " + std::to_string(settings.port));
    return kStartFailed;
  }
  const TokenFile token = read_token_file(token_file_path(home_directory()));
  if (!token.ok) {
    // A fatal start-up error: standard output carries only the fixed lines.
    platform::error_line(token.error);
    close_socket(settings.listener);
    return kStartFailed;
  }
  settings.token = token.token;
  platform::log_line(banner(settings));

  platform::install_stop_signals();
  platform::output_without_waiting();  // no warning line holds a request up
  while (!platform::stop_signal_received()) {
    if (connection_waiting(settings.listener, kHeldTryMillis)) {
      const int connection = accept_connection(settings.listener);
      if (connection < 0) {
        platform::sleep_millis(kAcceptRetryMillis);
        continue;
      }
      serve_connection(settings, connection);
    }
    // What the turns hold for their files is tried after each request, so
    // requests that keep coming (a health check) never hold it off, and now
    // and then while the server is idle, as the agent does at its beats: one
    // look-up while nothing is held.
    platform::write_all_held();
  }
  platform::write_all_held_at_stop();
  platform::end_by_stop_signal();
}

}  // namespace trennit
