#pragma once
// WebSocket client (RFC 6455) over a SocketStream: the opening handshake,
// frames of any length, fragmented messages, ping/pong and close, client frames
// masked with random keys. Non-blocking: ws_advance does what can be done now.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/idle.h"

namespace platform {

// Framing, shared by the client and the tests that play the server side.

enum class WsOpcode : uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Appends one frame. A client's frames carry a 4-byte mask key; with
// `mask_key` null the frame goes unmasked, as a server's does.
void ws_append_frame(std::string& out, WsOpcode opcode, std::string_view payload, bool fin,
                     const unsigned char* mask_key);

// A whole data message (text or binary, fragments joined), or one control frame.
struct WsMessage {
  WsOpcode opcode = WsOpcode::text;
  std::string payload;
};

// Received bytes on their way to whole messages. Append to `buffer`, then call
// ws_read_message until it asks for more.
struct WsReader {
  std::string buffer;
  std::size_t offset = 0;            // start of the first frame not yet read
  bool in_message = false;           // fragments of a data message are pending
  WsOpcode message_opcode = WsOpcode::text;
  std::string message;
  uint64_t max_message = 64u << 20;  // a longer data message is dropped unread
  uint64_t skip_left = 0;            // payload bytes of a dropped frame still to come
  bool skipping_message = false;     // the rest of a dropped fragmented message
};

enum class WsRead { message, need_more, error, refused };

// The next message or control frame; control frames may come between the
// fragments of a data message and are handed over at once. A protocol fault
// gives error, with its text in `error`. A data message longer than
// `max_message` gives refused once, with a text naming its size in `error`,
// and its bytes are then dropped as they come, never buffered.
WsRead ws_read_message(WsReader& reader, WsMessage& message, std::string& error);

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string ws_accept_key(std::string_view key);

// A ws:// or wss:// URL taken apart.
struct WsUrl {
  bool tls = false;
  std::string host;    // without the brackets of an IPv6 address
  int port = 0;
  std::string target;  // path and query, "/" at least
};
std::optional<WsUrl> ws_parse_url(std::string_view url);

// The client.

struct WsClient;
struct WsClientDeleter { void operator()(WsClient* client) const; };
using WsClientHandle = std::unique_ptr<WsClient, WsClientDeleter>;

enum class WsState { connecting, open, closed, failed };  // closed: by the server

// Starts connecting to a ws:// or wss:// URL; the upgrade request carries the
// extra header lines as given (each ended by CR LF). Never null.
WsClientHandle ws_open(std::string_view url, std::string_view header_lines);

// Connects, handshakes, writes what is queued, reads every frame that has
// arrived (answering pings and the server's close), and gives the state.
WsState ws_advance(WsClient& client);

// The next whole text message received, oldest first; binary messages are dropped.
bool ws_take_text(WsClient& client, std::string& text);

// Queues one text message and writes what the socket takes now. False unless
// the client is open.
bool ws_send_text(WsClient& client, std::string_view text);

// Forgets queued messages not yet begun on the wire (one half written stays,
// so the stream keeps its framing).
void ws_drop_unwritten(WsClient& client);

// The longest data message the client takes; a longer one is dropped with one
// log line and the connection goes on.
void ws_set_message_cap(WsClient& client, uint64_t max_bytes);

// What to poll for until ws_advance has something to do; fd -1 once the
// client is closed or failed.
IdleWatch ws_watch(const WsClient& client);

// Monotonic time (platform::mono_seconds) of the last bytes received.
double ws_last_input_time(const WsClient& client);

WsState ws_state(const WsClient& client);
const std::string& ws_error(const WsClient& client);

// Sends a close frame when it can go out at once and ends the connection; the
// client is failed with the text "closed" from then on.
void ws_close(WsClient& client);

}  // namespace platform
