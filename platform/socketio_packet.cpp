/*
 * Parses and builds Socket.IO-style packet text. Incoming text is split by sio_parse_packet into a
 * type digit, namespace, ack id and data. That data then goes to sio_decode_event, sio_decode_ack
 * or sio_connect_error_text, which use the JSON helpers. eio_parse_open reads the handshake
 * object, sio_event_frame builds outgoing event text, and sio_refused_event_note scans raw text
 * without a JSON parse.
 */
#include "platform/socketio_packet.h"

#include "platform/json.h"

namespace platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole non-negative decimal number of at most 15 digits (no overflow).
std::optional<int64_t> leading_number(std::string_view& text) {
  // Consumes leading digits and leaves text untouched on failure; for example "51-[" yields 51 and
  // leaves "-[".
  std::size_t n = 0;
  int64_t value = 0;
  while (n < text.size() && is_digit(text[n])) {
    // Refusing a sixteenth digit keeps the value below the range of int64_t.
    if (n == 15) return std::nullopt;
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

bool is_name_byte(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

void skip_blanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

// The event name that opens the data: '[', then a quoted plain name.
std::string_view leading_event_name(std::string_view data) {
  constexpr std::size_t max_name_bytes = 64;
  std::size_t at = 0;
  skip_blanks(data, at);
  if (at >= data.size() || data[at] != '[') return {};
  ++at;
  skip_blanks(data, at);
  if (at >= data.size() || data[at] != '"') return {};
  const std::size_t start = ++at;
  while (at < data.size() && at - start <= max_name_bytes && is_name_byte(data[at])) ++at;
  // An empty name, an over-long one, or one ending in a byte other than a closing quote (such as a
  // backslash or space) gives an empty view.
  if (at == start || at - start > max_name_bytes || at >= data.size() || data[at] != '"') return {};
  return data.substr(start, at - start);
}

// The number after the first "id" key that follows the first "message" key,
// or nothing when the text shows none there.
std::optional<int64_t> message_id_in(std::string_view text) {
  const std::size_t message = text.find("\"message\"");
  if (message == std::string_view::npos) return std::nullopt;
  // Searching from the "message" key skips any earlier "id"; for example
  // `["new-message",{"message":{"id": 7}}]` gives 7.
  const std::size_t key = text.find("\"id\"", message);
  if (key == std::string_view::npos) return std::nullopt;
  // Four is the length of the quoted key "id".
  std::size_t at = key + 4;
  skip_blanks(text, at);
  if (at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  skip_blanks(text, at);
  std::string_view rest = text.substr(at);
  return leading_number(rest);
}

}  // namespace

std::optional<EioOpen> eio_parse_open(std::string_view data) {
  const std::optional<JsonValue> root = json_parse(data);
  if (!root || root->kind != JsonKind::object) return std::nullopt;
  EioOpen open;
  if (const auto sid = json_string_member(*root, "sid")) open.sid = *sid;
  // Missing or non-positive values leave the EioOpen defaults in place.
  if (const auto v = json_int_member(*root, "pingInterval"); v && *v > 0) open.ping_interval_ms = *v;
  if (const auto v = json_int_member(*root, "pingTimeout"); v && *v > 0) open.ping_timeout_ms = *v;
  if (const auto v = json_int_member(*root, "maxPayload"); v && *v > 0) open.max_payload = *v;
  return open;
}

std::optional<SioPacket> sio_parse_packet(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
  SioPacket packet;
  packet.type = text[0] - '0';
  text.remove_prefix(1);
  if (packet.type == 5 || packet.type == 6) {
    // Binary packets name their attachment count: "51-[...]".
    if (!leading_number(text) || text.empty() || text[0] != '-') return std::nullopt;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '/') {
    const std::size_t comma = text.find(',');
    // Without a comma the whole rest becomes the namespace and the data is empty.
    packet.nsp = std::string(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  // A digit run here is the ack id; for example "2/chat,17[\"a\"]" gives nsp "/chat", ack 17 and
  // data `["a"]`, while more than 15 digits rejects the packet.
  if (!text.empty() && is_digit(text[0])) {
    const std::optional<int64_t> id = leading_number(text);
    if (!id) return std::nullopt;
    packet.ack_id = *id;
  }
  packet.data = std::string(text);
  return packet;
}

std::optional<SioEvent> sio_decode_event(std::string_view data) {
  const std::optional<JsonValue> root = json_parse(data);
  if (!root || root->kind != JsonKind::array || root->items.empty()) return std::nullopt;
  const JsonValue& name = root->items[0];
  if (name.kind != JsonKind::string) return std::nullopt;
  // The name goes into records framed by control bytes further on.
  for (const char c : name.text) {
    // Any control byte below 0x20 rejects the whole event.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  SioEvent event;
  event.name = name.text;
  // The arguments after the name are re-serialised as a compact array, so an event with only a
  // name gets "[]".
  event.payload = "[";
  for (std::size_t i = 1; i < root->items.size(); ++i) {
    if (i > 1) event.payload += ',';
    event.payload += json_compact(root->items[i]);
  }
  event.payload += ']';
  return event;
}

std::string sio_refused_event_note(std::string_view data) {
  // If the data does not open with a plain quoted name, the note is empty.
  const std::string_view name = leading_event_name(data);
  std::string note(name);
  if (name == "new-message") {
    if (const std::optional<int64_t> id = message_id_in(data)) note += ", message " + std::to_string(*id);
  }
  return note;
}

std::optional<std::string> sio_decode_ack(std::string_view data) {
  const std::optional<JsonValue> root = json_parse(data);
  if (!root || root->kind != JsonKind::array) return std::nullopt;
  return json_compact(*root);
}

std::string sio_connect_error_text(std::string_view data) {
  const std::optional<JsonValue> root = json_parse(data);
  if (root) {
    const std::optional<std::string> message = json_string_member(*root, "message");
    // Non-JSON data or a missing or empty "message" falls back to the fixed text.
    if (message && !message->empty()) return *message;
  }
  return "connection refused";
}

std::string sio_event_frame(std::string_view name, std::string_view payload, int64_t ack_id) {
  std::string frame = "42";
  // A negative ack_id means no ack is requested; for example name "hi", payload "1" and ack 3 give
  // `423["hi",1]`.
  if (ack_id >= 0) frame += std::to_string(ack_id);
  frame += "[\"";
  json_escape_full(name, frame);
  frame += '"';
  if (!payload.empty()) {
    frame += ',';
    // The payload is inserted verbatim as the array elements after the name.
    frame += payload;
  }
  frame += ']';
  return frame;
}

}  // namespace platform
