#pragma once
// Between the login and the event loop, once per process: the texts that carry
// the token and the origin to every connect, the texel directory, the model
// warm-up, the start banner, the first connection, and the restore of the
// recent chat history. A reconnection reuses what is built here and repeats
// none of it.

#include <string>
#include <string_view>

#include "skarvel/data_dir.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

// {"token":"<token escaped by json_escape_lite>"}, no blanks.
std::string auth_payload_for(std::string_view raror_token);

// The one extra header line of every connect: "Origin: " + raror_url + CR LF.
std::string connect_headers_for(std::string_view raror_url);

// VESK_DWEL_DIR from the process environment (never the environment file)
// when its first entry is not empty, unchanged; else the installed corpus
// directory (orlem::corpus_dwel_dir) when it is a directory; else
// data_dir + "/dwel", not created here.
std::string texel_dir_for(std::string_view data_dir);

// How long a connect may take to come up: the reconnect pause, so a server
// that accepts and then stays silent is tried again as often as one that
// refuses.
inline constexpr double connect_timeout_s = 3.0;

// A new link with the URL, auth payload and header line of every connect; it
// starts in its connecting state, and the event loop's polls move it on.
platform::SioLink connect_link(const AgentSettings& settings, const RarorSession& session);

// The whole set-up for a logged-in start: fills settings.texel_dir, prints the
// banner (written out before the connection is tried), connects once without
// looking at the outcome (the event loop's first poll finds a failure) and
// gives the session, its history and logged ids restored from
// chan_hist.jsonl in the bot's texel-memory directory.
RarorSession set_up_link(AgentSettings& settings, StateFiles state);

}  // namespace skarvel
