/*
 * Tests the frame writer and reader, the handshake accept key, URL parsing and one client path.
 * Frames are built unmasked with a null key, as a server sends them, then fed to a WsReader whole,
 * byte by byte or in 7-byte pieces. Each reader test appends to `buffer` and calls ws_read_message
 * until it gives something other than message, the order the header asks for. The client test
 * needs no network, since the URL is refused before any connection starts.
 */
#include "platform/websocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Passing a null key gives an unmasked frame, and fin defaults to true, so one call makes a whole
// single-frame message.
std::string server_frame(WsOpcode opcode, std::string_view payload, bool fin = true) {
  std::string out;
  ws_append_frame(out, opcode, payload, fin, nullptr);
  return out;
}

// Cycles 'a' to 'z', so a lost or shifted byte changes the comparison; for example, size 28 gives
// "abc…zab".
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Feeds the bytes and gives every message read; the last status says whether
// the stream stopped for more bytes or on an error.
struct ReadAll {
  std::vector<WsMessage> messages;
  WsRead last = WsRead::need_more;
  std::string error;
};

// Appends rather than replaces, so bytes left from earlier calls stay in front. The loop stops at
// the first status other than message, and that status stays in `last`. One WsMessage is reused,
// and a copy of each is pushed.
ReadAll read_all(WsReader& reader, std::string_view bytes) {
  ReadAll result;
  reader.buffer.append(bytes);
  WsMessage message;
  while ((result.last = ws_read_message(reader, message, result.error)) == WsRead::message) {
    result.messages.push_back(message);
  }
  return result;
}

// Each row sits where the length encoding changes: up to 125 bytes fit the 7-bit field (2-byte
// header), 126 to 65535 take a 16-bit extension (4 bytes), and 65536 and up take a 64-bit one (10
// bytes).
TEST(WebSocketFrame, LengthFieldsAtEachBoundary) {
  struct Row {
    const char* label;
    std::size_t size;
    std::size_t header;
  };
  const Row rows[] = {
      {"empty", 0, 2},           {"largest 7-bit", 125, 2},      {"smallest 16-bit", 126, 4},
      {"largest 16-bit", 65535, 4}, {"smallest 64-bit", 65536, 10}, {"200 KiB", 200 * 1024, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string payload = pattern(row.size);
    const std::string frame = server_frame(WsOpcode::text, payload);
    // The header and payload only, because an unmasked frame carries no key.
    ASSERT_EQ(frame.size(), row.header + row.size);
    // FIN set with the text opcode 1.
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x81);
    if (row.header == 4) {
      EXPECT_EQ(static_cast<unsigned char>(frame[1]), 126);
    }
    if (row.header == 10) {
      EXPECT_EQ(static_cast<unsigned char>(frame[1]), 127);
      EXPECT_EQ(frame.substr(2, 4), std::string(4, '\0'));  // big-endian, high bytes zero
    }
    WsReader reader;
    const ReadAll got = read_all(reader, frame);
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0].payload, payload);
    // Nothing is left after the single frame, so the reader asks for more rather than erroring.
    EXPECT_EQ(got.last, WsRead::need_more);
  }
}

TEST(WebSocketFrame, MaskedFrameCarriesKeyAndXoredPayload) {
  const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
  std::string frame;
  ws_append_frame(frame, WsOpcode::text, "Hello", true, key);
  // The RFC's own example of a masked "Hello".
  const std::string expected = "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58";
  EXPECT_EQ(frame, expected);

  std::string big;
  const std::string payload = pattern(70000);
  ws_append_frame(big, WsOpcode::binary, payload, true, key);
  // The mask bit plus the 64-bit length marker, since 70000 is over 65535.
  EXPECT_EQ(static_cast<unsigned char>(big[1]), 0x80 | 127);
  // The key follows the 2-byte head and the 8-byte length, so it starts at offset 10.
  EXPECT_EQ(big.substr(10, 4), std::string(reinterpret_cast<const char*>(key), 4));
  WsReader reader;
  const ReadAll got = read_all(reader, big);
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0].opcode, WsOpcode::binary);
  EXPECT_EQ(got.messages[0].payload, payload);
}

// Trace: "frag" opens a text message, and the ping and pong come out as they arrive. "men" and
// "ted" then complete "fragmented", and "next" is a separate whole message.
TEST(WebSocketFrame, FragmentsJoinWithControlFramesBetween) {
  std::string stream = server_frame(WsOpcode::text, "frag", false);
  stream += server_frame(WsOpcode::ping, "p1");
  stream += server_frame(WsOpcode::continuation, "men", false);
  stream += server_frame(WsOpcode::pong, "");
  stream += server_frame(WsOpcode::continuation, "ted");
  stream += server_frame(WsOpcode::text, "next");
  WsReader reader;
  const ReadAll got = read_all(reader, stream);
  ASSERT_EQ(got.last, WsRead::need_more) << got.error;
  ASSERT_EQ(got.messages.size(), 4u);
  EXPECT_EQ(got.messages[0].opcode, WsOpcode::ping);
  EXPECT_EQ(got.messages[0].payload, "p1");
  EXPECT_EQ(got.messages[1].opcode, WsOpcode::pong);
  EXPECT_EQ(got.messages[2].opcode, WsOpcode::text);
  EXPECT_EQ(got.messages[2].payload, "fragmented");
  EXPECT_EQ(got.messages[3].payload, "next");
}

// The message shows up only at the last byte of the final fragment. This proves the reader keeps
// partial headers and joined fragments across calls.
TEST(WebSocketFrame, BytesArrivingOneByOneGiveOneMessageAtTheLastByte) {
  const std::string payload = pattern(70000);
  std::string stream = server_frame(WsOpcode::text, payload.substr(0, 40000), false);
  stream += server_frame(WsOpcode::continuation, payload.substr(40000));
  WsReader reader;
  WsMessage message;
  std::string error;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    reader.buffer.push_back(stream[i]);
    const WsRead r = ws_read_message(reader, message, error);
    ASSERT_NE(r, WsRead::error) << error;
    if (r == WsRead::message) {
      EXPECT_EQ(i, stream.size() - 1);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(message.payload, payload);
  EXPECT_EQ(ws_read_message(reader, message, error), WsRead::need_more);
}

TEST(WebSocketFrame, ProtocolFaultsAreErrors) {
  struct Row {
    const char* label;
    std::string bytes;
  };
  // A text frame head with the 64-bit length marker, followed by an 8-byte length whose top bit is
  // set.
  std::string huge_length = "\x81\x7f";
  huge_length += std::string("\x80\0\0\0\0\0\0\0", 8);
  const Row rows[] = {
      {"continuation without a message", server_frame(WsOpcode::continuation, "x")},
      {"fragmented control frame", server_frame(WsOpcode::ping, "x", false)},
      {"control frame over 125 bytes", server_frame(WsOpcode::ping, std::string(126, 'x'))},
      {"reserved bit", std::string("\xc1\x01x", 3)},
      {"unknown opcode", std::string("\x83\x01x", 3)},
      {"new message inside a fragmented one",
       server_frame(WsOpcode::text, "a", false) + server_frame(WsOpcode::text, "b")},
      {"64-bit length with the top bit set", huge_length},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WsReader reader;
    // With the cap at 1024, the oversized length must still give error, not refused.
    reader.max_message = 1024;
    const ReadAll got = read_all(reader, row.bytes);
    EXPECT_EQ(got.last, WsRead::error);
    EXPECT_FALSE(got.error.empty());
  }
}

// A message over the cap is reported once and its bytes are dropped as they
// come; control frames between its fragments still count, and the stream goes
// on with the next message.
TEST(WebSocketFrame, MessagesOverTheCapAreDroppedUnbuffered) {
  // Trace: the 2000-byte frame is refused with its exact size. The 600-plus-600 message is refused
  // once the joined size passes 1024, hence "at least 1200", because its total is not yet known.
  // "more" and "end" are then dropped, while p1, p2 and "after" still come through.
  std::string stream = server_frame(WsOpcode::text, "before");
  stream += server_frame(WsOpcode::text, std::string(2000, 'y'));
  stream += server_frame(WsOpcode::ping, "p1");
  stream += server_frame(WsOpcode::text, std::string(600, 'a'), false);
  stream += server_frame(WsOpcode::continuation, std::string(600, 'b'), false);
  stream += server_frame(WsOpcode::ping, "p2");
  stream += server_frame(WsOpcode::continuation, "more", false);
  stream += server_frame(WsOpcode::continuation, "end");
  stream += server_frame(WsOpcode::text, "after");
  WsReader reader;
  reader.max_message = 1024;
  std::vector<std::string> seen;
  std::size_t most_buffered = 0;
  // Seven-byte pieces make frame boundaries fall inside headers and payloads.
  for (std::size_t at = 0; at < stream.size(); at += 7) {
    reader.buffer.append(stream, at, 7);
    WsMessage message;
    std::string error;
    for (WsRead r; (r = ws_read_message(reader, message, error)) != WsRead::need_more;) {
      ASSERT_NE(r, WsRead::error) << error;
      seen.push_back(r == WsRead::refused ? "refused " + error : message.payload);
    }
    // Unread buffered bytes plus the partly joined message; keeping this at or under the cap shows
    // that dropped bytes are never held.
    most_buffered = std::max(most_buffered, reader.buffer.size() - reader.offset + reader.message.size());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "refused message of 2000 bytes over the cap of 1024 bytes", "p1",
                                            "refused message of at least 1200 bytes over the cap of 1024 bytes", "p2",
                                            "after"}));
  EXPECT_LE(most_buffered, 1024u);
}

// The sample key from RFC 6455.
TEST(WebSocketHandshake, AcceptKeyOfTheRfcExample) {
  EXPECT_EQ(ws_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketUrl, PartsAndRefusals) {
  struct Row {
    const char* url;
    bool ok;
    bool tls;
    const char* host;
    int port;
    const char* target;
  };
  // These rows check that ws defaults to port 80 and wss to 443, and that an empty path becomes
  // "/", including before a bare query. Refusals cover another scheme, an empty host, port 0 or
  // above 65535, a non-digit port, user info and a space in the target.
  const Row rows[] = {
      {"ws://chat.example/socket.io/?EIO=4", true, false, "chat.example", 80, "/socket.io/?EIO=4"},
      {"wss://chat.example:8443", true, true, "chat.example", 8443, "/"},
      {"wss://chat.example", true, true, "chat.example", 443, "/"},
      {"ws://[::1]:9000/x", true, false, "::1", 9000, "/x"},
      {"ws://127.0.0.1:1?q=1", true, false, "127.0.0.1", 1, "/?q=1"},
      {"http://chat.example/", false, false, "", 0, ""},
      {"ws://", false, false, "", 0, ""},
      {"ws://h:0/", false, false, "", 0, ""},
      {"ws://h:65536/", false, false, "", 0, ""},
      {"ws://h:8x/", false, false, "", 0, ""},
      {"ws://user@h/", false, false, "", 0, ""},
      {"ws://h/a b", false, false, "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const std::optional<WsUrl> url = ws_parse_url(row.url);
    ASSERT_EQ(url.has_value(), row.ok);
    // For a refused row, only the absence of a value is checked.
    if (!row.ok) continue;
    EXPECT_EQ(url->tls, row.tls);
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->target, row.target);
  }
}

// ws_open never gives null, so a refused URL shows up as a failed client with its error text, and
// sending is refused because the client is not open.
TEST(WebSocketClient, UnusableUrlFailsAtOnce) {
  WsClientHandle client = ws_open("http://127.0.0.1:1/", "");
  EXPECT_EQ(ws_state(*client), WsState::failed);
  EXPECT_EQ(ws_error(*client), "unsupported URL");
  EXPECT_FALSE(ws_send_text(*client, "x"));
}

}  // namespace
}  // namespace platform
