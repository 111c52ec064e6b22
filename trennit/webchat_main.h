#pragma once
// The whole life of the web chat server trennit: the laws seal, the settings,
// the loopback listener and the banner, then one connection at a time for as
// long as the process runs. Nothing is logged per request.

#include <string>
#include <vector>

#include "trennit/webchat_settings.h"

namespace trennit {

// Reads one request from the accepted connection, turns away other sites
// (Origin, Host) with the 403 block, routes the rest, and closes it. A request
// whose head never ended gets no response.
void serve_connection(const WebChatSettings& settings, int connection);

// arguments: the program's name, then an optional port and upstream URL.
// Returns (status 1) only when start-up fails: the listener cannot be opened,
// or the token file is there but unusable. A broken laws seal ends the process
// with status 17 before any argument is looked at.
int webchat_main(const std::vector<std::string>& arguments);

}  // namespace trennit
