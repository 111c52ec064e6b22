/*
 * Runs a client WebSocket over a non-blocking socket stream. ws_open parses the URL, draws the
 * handshake key and builds the upgrade request. Each ws_advance moves the client on: while
 * connecting it writes the request and checks the answer head; once open it flushes queued frames,
 * reads the socket, feeds WsReader through ws_read_message, inboxes text messages for
 * ws_take_text, and answers pings and closes. Failed and closed are final: fail and
 * closed_by_server drop the queue, close the stream and keep the first error. ws_watch tells the
 * caller's event loop what to wait for.
 */
#include "platform/websocket.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/output.h"
#include "platform/socket_stream.h"

namespace platform {

// Owned through WsClientHandle. Its state goes from connecting to open and then to failed or
// closed, and no step sets it back.
struct WsClient {
  WsState state = WsState::connecting;
  std::string error;
  SocketStreamHandle stream;
  std::string request;              // the upgrade request
  // How much of the request the stream has taken so far; a write can be partial and go on in a
  // later advance.
  std::size_t request_written = 0;
  // The Sec-WebSocket-Accept value the answer must carry, computed from this client's key.
  std::string expected_accept;
  std::string answer;               // the upgrade answer as far as it came
  WsReader reader;
  std::deque<std::string> out;      // whole frames; the first may be half written
  // Bytes of the first queued frame already written; the next write starts from here.
  std::size_t out_written = 0;
  std::deque<std::string> inbox;    // text messages not yet taken
  // Monotonic time of the last bytes read. It is set at ws_open, so a client that hears nothing
  // still has a start time.
  double last_input = 0;
};

namespace {

// The fixed GUID of RFC 6455, appended to the key before hashing for the accept value.
constexpr std::string_view handshake_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Cap on the upgrade answer head while its blank line has not come.
constexpr std::size_t max_answer_head = 16 * 1024;
// What one ws_advance reads at most, so a flood cannot hold the caller.
constexpr std::size_t max_read_per_advance = 8u << 20;

// ASCII only and free of the locale; header names and tokens are ASCII.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// True when the comma list holds the token (any case).
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (equals_ci(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  // EVP_EncodeBlock writes 4 characters per 3 bytes, with padding. The 16-byte nonce gives 24
  // characters and a 20-byte SHA-1 digest gives 28. The string is cut to the count it reports.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

// RAND_bytes returns 1 only on success.
bool random_bytes(unsigned char* out, std::size_t size) { return RAND_bytes(out, static_cast<int>(size)) == 1; }

// For example, the bytes 03 E8 give 1000.
uint64_t read_big_endian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The first ending wins: a client already failed or closed keeps its state and error. Queued
// frames are dropped, so nothing more is written.
void fail(WsClient& c, std::string error) {
  if (c.state == WsState::failed || c.state == WsState::closed) return;
  c.state = WsState::failed;
  c.error = std::move(error);
  c.out.clear();
  c.out_written = 0;
  if (c.stream) stream_close(*c.stream);
}

// Like fail, but the state becomes closed, for an end the server chose.
void closed_by_server(WsClient& c, std::string error) {
  if (c.state == WsState::failed || c.state == WsState::closed) return;
  c.state = WsState::closed;
  c.error = std::move(error);
  c.out.clear();
  c.out_written = 0;
  if (c.stream) stream_close(*c.stream);
}

// Each frame gets a fresh random mask key. With no random bytes the client fails and nothing is
// queued.
bool queue_frame(WsClient& c, WsOpcode opcode, std::string_view payload) {
  unsigned char key[4];
  if (!random_bytes(key, sizeof key)) {
    fail(c, "no random bytes for the frame mask");
    return false;
  }
  std::string frame;
  ws_append_frame(frame, opcode, payload, true, key);
  c.out.push_back(std::move(frame));
  return true;
}

// Writes queued frames until the socket takes no more.
void flush(WsClient& c) {
  // A partial write keeps its place in out_written and returns; the next flush goes on from there,
  // one frame after another.
  while (c.state == WsState::open && !c.out.empty()) {
    const std::string& front = c.out.front();
    const IoResult r = stream_write(*c.stream, std::string_view(front).substr(c.out_written));
    if (r.status == IoStatus::failed) {
      fail(c, stream_error(*c.stream));
      return;
    }
    // Any status but ok leaves the rest of the frame for a later flush.
    if (r.status != IoStatus::ok) return;
    c.out_written += r.bytes;
    if (c.out_written < front.size()) return;
    c.out.pop_front();
    c.out_written = 0;
  }
}

std::string build_request(const WsUrl& url, std::string_view header_lines, const std::string& key) {
  // A colon marks an IPv6 literal, which the Host header needs in brackets: host ::1 on port 8080
  // gives "[::1]:8080". A default port (80, or 443 with TLS) is left out.
  const bool v6 = url.host.find(':') != std::string::npos;
  std::string host = v6 ? "[" + url.host + "]" : url.host;
  if (url.port != (url.tls ? 443 : 80)) host += ":" + std::to_string(url.port);
  std::string request = "GET " + url.target + " HTTP/1.1\r\n";
  request += "Host: " + host + "\r\n";
  request += "Upgrade: websocket\r\n";
  request += "Connection: Upgrade\r\n";
  request += "Sec-WebSocket-Key: " + key + "\r\n";
  request += "Sec-WebSocket-Version: 13\r\n";
  request += header_lines;
  // A last line without its line end would run into the blank line.
  if (!header_lines.empty() && !header_lines.ends_with("\r\n")) request += "\r\n";
  request += "\r\n";
  return request;
}

// Checks the upgrade answer head (up to and without the blank line).
bool check_answer(WsClient& c, std::string_view head) {
  const std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  int status = 0;
  // The status comes from the bytes 9 to 11 after "HTTP/1.x ": "HTTP/1.1 101 Switching Protocols"
  // gives 101. Anything that is not three digits there leaves 0.
  if (status_line.starts_with("HTTP/1.") && status_line.size() >= 12 && status_line[8] == ' ') {
    for (std::size_t i = 9; i < 12; ++i) {
      if (status_line[i] < '0' || status_line[i] > '9') {
        status = 0;
        break;
      }
      status = status * 10 + (status_line[i] - '0');
    }
  }
  if (status == 0) {
    fail(c, "upgrade answer is not HTTP");
    return false;
  }
  if (status != 101) {
    fail(c, "upgrade refused (HTTP " + std::to_string(status) + ")");
    return false;
  }
  bool upgrade = false;
  bool connection = false;
  bool accept = false;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped. A header seen twice is decided by its last line.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ci(name, "Upgrade")) upgrade = equals_ci(value, "websocket");
    if (equals_ci(name, "Connection")) connection = has_token(value, "upgrade");
    // Compared exactly, since base64 is case-sensitive.
    if (equals_ci(name, "Sec-WebSocket-Accept")) accept = value == c.expected_accept;
    // No extension was offered, and the reader refuses frames with reserved bits set, so frames
    // under any extension the server chose could not be read.
    if (equals_ci(name, "Sec-WebSocket-Extensions") && !value.empty()) {
      fail(c, "upgrade answer names an extension that was not asked for");
      return false;
    }
  }
  if (!upgrade || !connection || !accept) {
    fail(c, "upgrade answer is not a WebSocket handshake");
    return false;
  }
  return true;
}

// The steps run in order, each possibly spread over several advances. The stream's connect must
// first be open, then the whole request is written, then the answer is read until its blank line.
void advance_handshake(WsClient& c) {
  const StreamState s = stream_advance(*c.stream);
  if (s == StreamState::failed) {
    fail(c, stream_error(*c.stream));
    return;
  }
  if (s != StreamState::open) return;
  while (c.request_written < c.request.size()) {
    const IoResult r = stream_write(*c.stream, std::string_view(c.request).substr(c.request_written));
    if (r.status == IoStatus::failed) {
      fail(c, stream_error(*c.stream));
      return;
    }
    // A write that takes nothing waits for the next advance instead of looping.
    if (r.status != IoStatus::ok || r.bytes == 0) return;
    c.request_written += r.bytes;
  }
  char buffer[4096];
  for (;;) {
    const IoResult r = stream_read(*c.stream, buffer, sizeof buffer);
    if (r.status == IoStatus::failed) {
      fail(c, stream_error(*c.stream));
      return;
    }
    if (r.status == IoStatus::peer_closed) {
      fail(c, "connection closed during the upgrade");
      return;
    }
    if (r.status == IoStatus::again) return;
    // Handshake bytes count as input for ws_last_input_time too.
    c.last_input = mono_seconds();
    c.answer.append(buffer, r.bytes);
    const std::size_t end = c.answer.find("\r\n\r\n");
    if (end == std::string::npos) {
      // The cap counts everything read so far while no blank line has appeared.
      if (c.answer.size() > max_answer_head) {
        fail(c, "upgrade answer too long");
        return;
      }
      continue;
    }
    if (!check_answer(c, std::string_view(c.answer).substr(0, end))) return;
    // Frames may follow the answer in the same read.
    c.reader.buffer.assign(c.answer, end + 4);
    c.answer.clear();
    c.state = WsState::open;
    return;
  }
}

// Handles what the reader holds; false once the client is no longer open.
bool read_messages(WsClient& c) {
  WsMessage message;
  std::string error;
  for (;;) {
    const WsRead r = ws_read_message(c.reader, message, error);
    if (r == WsRead::need_more) return true;
    if (r == WsRead::error) {
      fail(c, "protocol error: " + error);
      return false;
    }
    // A message over the cap is logged, e.g. "websocket: dropped a message of 2000 bytes over the
    // cap of 1000 bytes from the server", and reading goes on.
    if (r == WsRead::refused) {
      log_line("websocket: dropped a " + error + " from the server");
      continue;
    }
    switch (message.opcode) {
      case WsOpcode::text:
        c.inbox.push_back(std::move(message.payload));
        break;
      case WsOpcode::ping:
        // The pong carries the ping's payload back. Failing to draw its mask key fails the client.
        if (!queue_frame(c, WsOpcode::pong, message.payload)) return false;
        break;
      case WsOpcode::close: {
        // Echo the status code, as the closing handshake asks.
        const std::string_view code = std::string_view(message.payload).substr(0, 2);
        // If no mask key can be drawn, the client ends failed and closed_by_server below does
        // nothing.
        queue_frame(c, WsOpcode::close, code);
        flush(c);
        std::string text = "closed by server";
        if (code.size() == 2) {
          // A payload starting 03 E8 gives "closed by server (1000)". A close without a code gives
          // the bare text.
          text += " (" + std::to_string(read_big_endian(reinterpret_cast<const unsigned char*>(code.data()), 2)) + ")";
        }
        closed_by_server(c, text);
        return false;
      }
      // Binary messages are read in full and then dropped.
      default:  // pong, binary
        break;
    }
  }
}

// Flushes before reading, so earlier sends go out first, and after reading, so pongs and close
// echoes queued meanwhile leave in the same advance. Reading stops when the socket has nothing
// more, the client ends, or 8 MiB or more were taken.
void advance_open(WsClient& c) {
  flush(c);
  char buffer[65536];
  std::size_t taken = 0;
  while (c.state == WsState::open && taken < max_read_per_advance) {
    const IoResult r = stream_read(*c.stream, buffer, sizeof buffer);
    if (r.status == IoStatus::failed) {
      fail(c, stream_error(*c.stream));
      return;
    }
    if (r.status == IoStatus::peer_closed) {
      closed_by_server(c, "connection closed by server");
      return;
    }
    if (r.status == IoStatus::again) break;
    taken += r.bytes;
    c.last_input = mono_seconds();
    c.reader.buffer.append(buffer, r.bytes);
    // Each read is parsed at once, so pings are answered and a close is seen before more is read.
    if (!read_messages(c)) return;
  }
  flush(c);
}

}  // namespace

// Byte 0 is FIN (0x80) plus the opcode. Byte 1 holds the mask bit with either a 7-bit length, 126
// and a 16-bit length, or 127 and a 64-bit length, big-endian. For example, a masked 300-byte text
// frame begins 81 FE 01 2C, followed by the four key bytes and the payload XORed with them.
void ws_append_frame(std::string& out, WsOpcode opcode, std::string_view payload, bool fin,
                     const unsigned char* mask_key) {
  out.push_back(static_cast<char>((fin ? 0x80 : 0x00) | static_cast<uint8_t>(opcode)));
  const unsigned char mask_bit = mask_key != nullptr ? 0x80 : 0x00;
  const uint64_t size = payload.size();
  if (size <= 125) {
    out.push_back(static_cast<char>(mask_bit | size));
  } else if (size <= 0xFFFF) {
    out.push_back(static_cast<char>(mask_bit | 126));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xFF));
  } else {
    out.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  if (mask_key == nullptr) {
    out.append(payload);
    return;
  }
  out.append(reinterpret_cast<const char*>(mask_key), 4);
  const std::size_t start = out.size();
  out.append(payload);
  // i & 3 cycles through the four key bytes.
  for (std::size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ mask_key[i & 3]);
}

// Returns one message a call and keeps its place in the reader between calls. offset marks what is
// used, and skip_left counts bytes of a refused frame still to drop. in_message and
// skipping_message track a fragmented message being built or being dropped. Control frames may
// come between fragments and are returned at once.
WsRead ws_read_message(WsReader& reader, WsMessage& message, std::string& error) {
  // Drops what was read once it is most of the buffer, so long streams stay linear.
  const auto consume = [&reader](std::size_t bytes) {
    reader.offset += bytes;
    // Erasing only when more than 64 KiB are used and that is over half the buffer means each
    // erase moves fewer bytes than were already handed out.
    if (reader.offset > 65536 && reader.offset * 2 > reader.buffer.size()) {
      reader.buffer.erase(0, reader.offset);
      reader.offset = 0;
    }
  };
  for (;;) {
    const std::size_t available = reader.buffer.size() - reader.offset;
    // Bytes of a refused frame may arrive over many reads; they are dropped as they come, never
    // kept.
    if (reader.skip_left > 0) {
      const std::size_t drop = static_cast<std::size_t>(std::min<uint64_t>(available, reader.skip_left));
      consume(drop);
      reader.skip_left -= drop;
      if (reader.skip_left > 0) break;
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(reader.buffer.data()) + reader.offset;
    if (available < 2) break;
    const bool fin = (bytes[0] & 0x80) != 0;
    const int opcode = bytes[0] & 0x0F;
    const bool masked = (bytes[1] & 0x80) != 0;
    // The RSV bits need a negotiated extension, and none was.
    if ((bytes[0] & 0x70) != 0) {
      error = "reserved bits set";
      return WsRead::error;
    }
    const bool control = opcode >= 8;
    // Only continuation 0, text 1, binary 2, close 8, ping 9 and pong 10 are accepted.
    if (!(opcode <= 2 || (opcode >= 8 && opcode <= 10))) {
      error = "unknown opcode " + std::to_string(opcode);
      return WsRead::error;
    }
    std::size_t header = 2;
    uint64_t size = bytes[1] & 0x7F;
    if (size == 126) {
      header = 4;
      if (available < header) break;
      size = read_big_endian(bytes + 2, 2);
    } else if (size == 127) {
      header = 10;
      if (available < header) break;
      size = read_big_endian(bytes + 2, 8);
      // The 64-bit length must have its top bit clear.
      if ((size >> 63) != 0) {
        error = "frame length out of range";
        return WsRead::error;
      }
    }
    // Control frames cannot be fragmented and carry at most 125 bytes.
    if (control && (!fin || size > 125)) {
      error = "bad control frame";
      return WsRead::error;
    }
    if (opcode == 0 && !reader.in_message && !reader.skipping_message) {
      error = "continuation frame outside a message";
      return WsRead::error;
    }
    // Control frames are the exception here: they may come between fragments.
    if (opcode != 0 && !control && (reader.in_message || reader.skipping_message)) {
      error = "new message inside a fragmented one";
      return WsRead::error;
    }
    // A masking key adds four bytes to the header; a masked frame from the server is read and
    // unmasked.
    if (masked) header += 4;
    if (available < header) break;

    // The rest of a dropped message is skipped frame by frame until its final fragment, without
    // another refused result.
    if (opcode == 0 && reader.skipping_message) {  // more of a message already dropped
      consume(header);
      reader.skip_left = size;
      reader.skipping_message = !fin;
      continue;
    }
    const uint64_t pending = opcode == 0 ? reader.message.size() : 0;
    // Checked from the header, before the payload is waited for, so an oversized frame is never
    // held. For example, with a cap of 1000, 600 bytes already built and a 500-byte continuation,
    // 1100 is over the cap. The built part is freed, the rest is skipped, and the error says "at
    // least 1100" when more fragments follow.
    if (!control && (size > reader.max_message || pending + size > reader.max_message)) {
      consume(header);
      reader.skip_left = size;
      reader.skipping_message = !fin;
      reader.in_message = false;
      reader.message.clear();
      reader.message.shrink_to_fit();
      error = "message of " + std::string(fin ? "" : "at least ") + std::to_string(pending + size) +
              " bytes over the cap of " + std::to_string(reader.max_message) + " bytes";
      return WsRead::refused;
    }
    // Waits for the whole payload before taking the frame.
    if (available - header < size) break;

    std::string payload(reinterpret_cast<const char*>(bytes) + header, static_cast<std::size_t>(size));
    if (masked) {
      const unsigned char* key = bytes + header - 4;
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);
    }
    // consume may erase the buffer that bytes points into, so the payload is copied out first.
    consume(header + static_cast<std::size_t>(size));

    if (control) {
      message.opcode = static_cast<WsOpcode>(opcode);
      message.payload = std::move(payload);
      return WsRead::message;
    }
    if (opcode == 0) {
      reader.message += payload;
      // A non-final fragment; reading goes on for the next one.
      if (!fin) continue;
      reader.in_message = false;
      message.opcode = reader.message_opcode;
      message.payload = std::move(reader.message);
      reader.message.clear();
      return WsRead::message;
    }
    if (fin) {
      message.opcode = static_cast<WsOpcode>(opcode);
      message.payload = std::move(payload);
      return WsRead::message;
    }
    // The first fragment of a fragmented text or binary message. Its opcode stands for the whole
    // message.
    reader.in_message = true;
    reader.message_opcode = static_cast<WsOpcode>(opcode);
    reader.message = std::move(payload);
  }
  // A fully used buffer is emptied without moving any bytes.
  if (reader.offset == reader.buffer.size()) {
    reader.buffer.clear();
    reader.offset = 0;
  }
  return WsRead::need_more;
}

// The accept value is the base64 of SHA-1 over the key plus the GUID, or "" when the digest fails.
std::string ws_accept_key(std::string_view key) {
  std::string input(key);
  input += handshake_guid;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr) != 1) return "";
  return base64(digest, size);
}

std::optional<WsUrl> ws_parse_url(std::string_view url) {
  WsUrl out;
  if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else if (url.starts_with("wss://")) {
    url.remove_prefix(6);
    out.tls = true;
  } else {
    return std::nullopt;
  }
  // npos is the largest value, so min picks whichever of '/' and '?' comes first, or npos when
  // neither is there.
  const std::size_t authority_end = std::min(url.find('/'), url.find('?'));
  std::string_view authority = url.substr(0, authority_end);
  const std::string_view target = authority_end == std::string_view::npos ? "" : url.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port_text;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets are dropped here, and build_request puts them back for the Host header.
    out.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  out.port = out.tls ? 443 : 80;
  if (!port_text.empty()) {
    // More than five digits is refused before the sum could overflow; 0 and values above 65535 are
    // refused below.
    if (port_text.size() > 5) return std::nullopt;
    int port = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) return std::nullopt;
    out.port = port;
  }
  out.target = target.empty() ? "/" : (target.front() == '?' ? "/" + std::string(target) : std::string(target));
  // The request line cannot carry blanks or line breaks.
  for (const char c : out.target) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  return out;
}

void WsClientDeleter::operator()(WsClient* client) const { delete client; }

// Always gives a client. A bad URL, no random bytes or a failed connect show as the failed state
// with an error, not as null.
WsClientHandle ws_open(std::string_view url, std::string_view header_lines) {
  WsClientHandle c(new WsClient);
  c->last_input = mono_seconds();
  const std::optional<WsUrl> parsed = ws_parse_url(url);
  if (!parsed) {
    fail(*c, "unsupported URL");
    return c;
  }
  std::array<unsigned char, 16> nonce{};
  if (!random_bytes(nonce.data(), nonce.size())) {
    fail(*c, "no random bytes for the handshake key");
    return c;
  }
  const std::string key = base64(nonce.data(), nonce.size());
  c->expected_accept = ws_accept_key(key);
  c->request = build_request(*parsed, header_lines, key);
  // The connect is started here and finished by stream_advance during the handshake.
  c->stream = stream_connect(parsed->host, parsed->port, parsed->tls);
  if (stream_state(*c->stream) == StreamState::failed) fail(*c, stream_error(*c->stream));
  return c;
}

WsState ws_advance(WsClient& c) {
  if (c.state == WsState::connecting) advance_handshake(c);
  // A handshake that just finished may have frames behind it already.
  if (c.state == WsState::open && c.reader.offset < c.reader.buffer.size()) read_messages(c);
  if (c.state == WsState::open) advance_open(c);
  return c.state;
}

// Messages come out in the order they arrived. Endings do not clear the inbox, so what came before
// a close can still be taken.
bool ws_take_text(WsClient& c, std::string& text) {
  if (c.inbox.empty()) return false;
  text = std::move(c.inbox.front());
  c.inbox.pop_front();
  return true;
}

// Gives false when the client is not open, the mask key fails or the write fails. A frame only
// partly written still gives true and is finished in later advances.
bool ws_send_text(WsClient& c, std::string_view text) {
  if (c.state != WsState::open) return false;
  if (!queue_frame(c, WsOpcode::text, text)) return false;
  flush(c);
  return c.state == WsState::open;
}

// A partly written frame must be finished, or the server would read the next bytes as its rest;
// every other queued frame is dropped.
void ws_drop_unwritten(WsClient& c) {
  if (c.out.empty()) return;
  if (c.out_written > 0) {
    c.out.erase(c.out.begin() + 1, c.out.end());
  } else {
    c.out.clear();
  }
}

// Applies to frames whose headers are read from then on.
void ws_set_message_cap(WsClient& c, uint64_t max_bytes) { c.reader.max_message = max_bytes; }

IdleWatch ws_watch(const WsClient& c) {
  // An ended client, or one without a stream, has nothing to wait for.
  if (!c.stream || c.state == WsState::failed || c.state == WsState::closed) return {};
  // Whole frames never wait in the reader after ws_advance; what is left is
  // the start of one still on its way, so only the socket can move it on.
  const bool want_write = c.state == WsState::connecting ? c.request_written < c.request.size() : !c.out.empty();
  return stream_watch(*c.stream, want_write);
}

double ws_last_input_time(const WsClient& c) { return c.last_input; }

WsState ws_state(const WsClient& c) { return c.state; }

const std::string& ws_error(const WsClient& c) { return c.error; }

// Sends a close frame with code 1000 on one best-effort flush, without waiting for the server's
// answer. The client then ends as failed with the error "closed", unless it had already failed. A
// client the server closed also becomes failed here.
void ws_close(WsClient& c) {
  if (c.state == WsState::open) {
    ws_drop_unwritten(c);
    const unsigned char normal[2] = {0x03, 0xE8};  // 1000: normal closure
    if (queue_frame(c, WsOpcode::close, std::string_view(reinterpret_cast<const char*>(normal), 2))) flush(c);
  }
  if (c.state == WsState::failed) return;
  c.state = WsState::failed;
  c.error = "closed";
  c.out.clear();
  c.out_written = 0;
  if (c.stream) stream_close(*c.stream);
}

}  // namespace platform
