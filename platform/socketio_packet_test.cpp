/*
 * Table tests for the Socket.IO and Engine.IO text helpers. Each row pairs an input text with
 * whether it should be accepted and, if so, the fields it should give. SCOPED_TRACE names the row
 * in any failure. Rows that should be refused stop after the has_value check, so their blank
 * expected fields are never compared.
 */
#include "platform/socketio_packet.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SocketIoPacket, EventNameAndArgumentArray) {
  struct Row {
    const char* label;
    const char* data;
    bool kept;
    const char* name;
    const char* payload;
  };
  const Row rows[] = {
      {"one object", R"(["new-message",{"channelCode":"g","message":{"id":7}}])", true, "new-message",
       R"([{"channelCode":"g","message":{"id":7}}])"},
      {"no arguments", R"(["get-channels"])", true, "get-channels", "[]"},
      {"arguments printed compact", "[ \"x\" , 1 ,\n \"two\" , [ 3 , {\"a\" : null} ] ]", true, "x",
       R"([1,"two",[3,{"a":null}]])"},
      {"escaped name decoded", R"(["a\u0041\"b",true])", true, "aA\"b", "[true]"},
      {"name with a control byte", R"(["bad\u0001name",1])", false, "", ""},
      {"name with a record separator", R"(["a\u001e",1])", false, "", ""},
      {"arguments that do not parse", R"(["x",{bad])", false, "", ""},
      {"name that is no string", R"([1,2])", false, "", ""},
      {"empty array", "[]", false, "", ""},
      {"object instead of array", R"({"a":1})", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::optional<SioEvent> event = sio_decode_event(row.data);
    // ASSERT ends the whole test at the first mismatch, so an absent optional is never
    // dereferenced below.
    ASSERT_EQ(event.has_value(), row.kept);
    if (!row.kept) continue;
    EXPECT_EQ(event->name, row.name);
    EXPECT_EQ(event->payload, row.payload);
  }
}

TEST(SocketIoPacket, TypeNamespaceAndAcknowledgementNumber) {
  struct Row {
    const char* text;
    bool ok;
    int type;
    const char* nsp;
    int64_t ack_id;
    const char* data;
  };
  // Digits right after the type are the acknowledgement number: "212" is type 2, number 12. A
  // leading "/admin," sets the namespace. For type 5 the "1-" before the data is not taken as a
  // number. An empty text, type 9 and a sixteen-digit number are refused.
  const Row rows[] = {
      {R"(2["a"])", true, 2, "/", -1, R"(["a"])"},
      {R"(212["a"])", true, 2, "/", 12, R"(["a"])"},
      {R"(31[{"ok":true}])", true, 3, "/", 1, R"([{"ok":true}])"},
      {R"(2/admin,["a"])", true, 2, "/admin", -1, R"(["a"])"},
      {R"(0{"sid":"x"})", true, 0, "/", -1, R"({"sid":"x"})"},
      {R"(4{"message":"no"})", true, 4, "/", -1, R"({"message":"no"})"},
      {R"(51-["a",{"_placeholder":true,"num":0}])", true, 5, "/", -1, R"(["a",{"_placeholder":true,"num":0}])"},
      {"1", true, 1, "/", -1, ""},
      {"", false, 0, "", 0, ""},
      {"9[]", false, 0, "", 0, ""},
      {R"(21234567890123456["a"])", false, 0, "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<SioPacket> packet = sio_parse_packet(row.text);
    ASSERT_EQ(packet.has_value(), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(packet->type, row.type);
    EXPECT_EQ(packet->nsp, row.nsp);
    EXPECT_EQ(packet->ack_id, row.ack_id);
    EXPECT_EQ(packet->data, row.data);
  }
}

TEST(SocketIoPacket, ConnectErrorText) {
  struct Row {
    const char* data;
    const char* text;
  };
  // Only a non-empty string "message" is used. An empty one, a number, a missing field, or text
  // that does not parse all give the fallback.
  const Row rows[] = {
      {R"({"message":"invalid token"})", "invalid token"},
      {R"({"message":"invalid token","data":{"x":1}})", "invalid token"},
      {R"({})", "connection refused"},
      {R"({"message":""})", "connection refused"},
      {R"({"message":42})", "connection refused"},
      {"", "connection refused"},
      {"not json", "connection refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    EXPECT_EQ(sio_connect_error_text(row.data), row.text);
  }
}

TEST(SocketIoPacket, OpenPacketValuesAndDefaults) {
  // Keys the parser does not use, such as "upgrades", do not stop the packet from parsing.
  const std::optional<EioOpen> open =
      eio_parse_open(R"({"sid":"abc","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000})");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->sid, "abc");
  EXPECT_EQ(open->ping_interval_ms, 300);
  EXPECT_EQ(open->ping_timeout_ms, 200);
  EXPECT_EQ(open->max_payload, 1000);

  // A pingInterval that is no number keeps its default rather than refusing the packet, and the
  // absent pingTimeout keeps 20000.
  const std::optional<EioOpen> bare = eio_parse_open(R"({"sid":"abc","pingInterval":"fast"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->ping_interval_ms, 25000);
  EXPECT_EQ(bare->ping_timeout_ms, 20000);
  EXPECT_FALSE(eio_parse_open("[1]"));
}

TEST(SocketIoPacket, EventFrames) {
  EXPECT_EQ(sio_event_frame("get-channels", ""), R"(42["get-channels"])");
  EXPECT_EQ(sio_event_frame("typing", R"({"code":"g"})"), R"(42["typing",{"code":"g"}])");
  // A non-negative acknowledgement number goes between "42" and the array, so 3 gives "423[".
  EXPECT_EQ(sio_event_frame("bot-interaction", "{}", 3), R"(423["bot-interaction",{}])");
  EXPECT_EQ(sio_event_frame("a\"b", "1"), R"(42["a\"b",1])");
}

}  // namespace
}  // namespace platform
