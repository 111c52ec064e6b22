#pragma once
// The web chat server's sockets: the loopback listener, one accepted
// connection at a time, reading one request from it and sending one response.
// Every connection gets a time limit for reading its request and another for
// taking its response, so a silent or slow client holds the single connection
// slot for no longer than that.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trennit {

inline constexpr double kIoLimitSeconds = 15.0;
inline constexpr std::size_t kRequestCap = 262144;  // reading stops past this (plus one piece)
inline constexpr std::size_t kReadPiece = 8192;
inline constexpr int kListenBacklog = 17;

// One received request. head, request_line and body are views into raw.
struct WebChatRequest {
  std::string raw;
  std::optional<std::size_t> head_end;  // index of the first CR LF CR LF
  int64_t content_length = 0;
  std::string_view head;
  std::string_view request_line;
  std::string_view body;
};

// Fills head, request_line and body from raw and head_end (none: all empty).
void split_request(WebChatRequest& request);

// Receives until the head and its declared body have arrived, the peer stops
// (closes, fails, or is silent past the time limit) or more than kRequestCap
// bytes came; then splits the request. The limit runs from the call.
WebChatRequest read_request(int socket, double limit_s = kIoLimitSeconds);

// Sends all of data or stops at the first failed or empty send, or when the
// peer has taken nothing more within the time limit of the call. Never raises
// a broken-pipe signal; nothing is reported.
void send_all(int socket, std::string_view data, double limit_s = kIoLimitSeconds);

// A blocking, close-on-exec IPv4 listener on 127.0.0.1 and the port with
// SO_REUSEADDR and a backlog of 17; -1 when the socket, bind or listen fails.
int open_listener(int port);

// The port a listener is bound to (for one opened on port 0); 0 on failure.
int listener_port(int listener);

// Waits for the next connection: close-on-exec and blocking. -1 on failure.
int accept_connection(int listener);

// Whether a connection waits on the listener within the time; false when the
// time passed, a signal ended the wait or the output took what waited for it.
bool connection_waiting(int listener, int limit_ms);

// Closes a socket; failures are ignored.
void close_socket(int socket);

}  // namespace trennit
