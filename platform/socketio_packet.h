#pragma once
// Engine.IO 4 and Socket.IO v4 packet texts, as they travel in WebSocket text
// messages: "0{...}" opens, "2"/"3" are ping and pong, "4" carries a Socket.IO
// packet ("40" connect, "41" disconnect, "42" event, "43" acknowledgement,
// "44" connect error).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Engine.IO open packet's values (its text after the "0").
struct EioOpen {
  std::string sid;
  int64_t ping_interval_ms = 25000;
  int64_t ping_timeout_ms = 20000;
  int64_t max_payload = 1000000;  // the longest message the server takes
};
std::optional<EioOpen> eio_parse_open(std::string_view data);

// One Socket.IO packet (the text after the Engine.IO "4").
struct SioPacket {
  int type = 0;              // 0 connect ... 6 binary acknowledgement
  std::string nsp = "/";     // namespace
  int64_t ack_id = -1;       // -1 when none
  std::string data;          // the JSON text that follows, may be empty
};
std::optional<SioPacket> sio_parse_packet(std::string_view text);

// An event as the link hands it over: the name and the arguments after it as
// a compact JSON array text ("[]" for none).
struct SioEvent {
  std::string name;
  std::string payload;
};

// The event of an event packet's data. Nothing for data that is no JSON array
// beginning with a string, or whose name holds a byte below 0x20.
std::optional<SioEvent> sio_decode_event(std::string_view data);

// What can still be told of an event packet's data that sio_decode_event
// refused: the event's name when the data begins with a plain one (letters,
// digits, '-' and '_', at most 64 bytes), and for "new-message" the id of its
// message, e.g. "new-message, message 60". Empty when not even the name can
// be told.
std::string sio_refused_event_note(std::string_view data);

// The argument array of an acknowledgement packet as compact JSON; nothing
// when it does not parse as an array.
std::optional<std::string> sio_decode_ack(std::string_view data);

// The text of a connect-error packet: its "message" string, else
// "connection refused".
std::string sio_connect_error_text(std::string_view data);

// The frame 42["<name>",<payload>] (42["<name>"] for an empty payload), with
// the acknowledgement number after the "42" when `ack_id` is 0 or more.
std::string sio_event_frame(std::string_view name, std::string_view payload, int64_t ack_id = -1);

}  // namespace platform
