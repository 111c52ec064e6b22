/*
 * Checks which JSON shapes decode_chat_message accepts and what it fills in. Also checks how
 * history_record cuts and blanks, the exact bytes of a chan_hist line, and that such a line parses
 * back to the record it was built from.
 */
#include "skarvel/chat_message.h"

#include <gtest/gtest.h>

#include <string>

namespace skarvel {
namespace {

// A document that fails to parse counts as a test failure and yields nothing. The default tag 'l'
// makes the item a live arrival.
std::optional<ChatMessage> decode(const std::string& json, char tag = 'l') {
  const std::optional<platform::JsonValue> root = platform::json_parse(json);
  EXPECT_TRUE(root.has_value()) << json;
  return root ? decode_chat_message(tag, *root) : std::nullopt;
}

TEST(DecodeChatMessage, RequiredMembersWithTheirKinds) {
  struct Row {
    const char* label;
    std::string json;
    bool decoded;
  };
  // Each row differs from the first by one member. 9223372036854775808 is one past the int64
  // maximum. In the last row the first "id" is the string "1", so the integer that follows it does
  // not rescue the message.
  const Row rows[] = {
      {"all required members", R"({"channelCode":"g","message":{"id":1,"user_id":2,"content":""}})", true},
      {"id as a string", R"({"channelCode":"g","message":{"id":"42","user_id":2,"content":"x"}})", false},
      {"id with a fraction", R"({"channelCode":"g","message":{"id":42.0,"user_id":2,"content":"x"}})", false},
      {"id with an exponent", R"({"channelCode":"g","message":{"id":4e1,"user_id":2,"content":"x"}})", false},
      {"id past 64 bits", R"({"channelCode":"g","message":{"id":9223372036854775808,"user_id":2,"content":"x"}})",
       false},
      {"no user_id", R"({"channelCode":"g","message":{"id":1,"content":"x"}})", false},
      {"content null", R"({"channelCode":"g","message":{"id":1,"user_id":2,"content":null}})", false},
      {"channel code a number", R"({"channelCode":5,"message":{"id":1,"user_id":2,"content":"x"}})", false},
      {"no channel code", R"({"message":{"id":1,"user_id":2,"content":"x"}})", false},
      {"message not an object", R"({"channelCode":"g","message":[1]})", false},
      {"root not an object", R"([{"channelCode":"g"}])", false},
      {"first of a repeated key decides",
       R"({"channelCode":"g","message":{"id":"1","id":1,"user_id":2,"content":"x"}})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(decode(row.json).has_value(), row.decoded);
  }
}

TEST(DecodeChatMessage, OptionalMembers) {
  const std::optional<ChatMessage> full = decode(
      R"({"channelCode":"g\u00e9","message":{"id":-5,"user_id":2,"content":"hi","username":"sam","bot":true,
          "reply_to":40,"replyContext":{"user_id":900,"username":7,"content":"joke"},
          "embeds":[{"title":"T"}]}})",
      'b');
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->channel_code, "g\xC3\xA9");
  EXPECT_EQ(full->id, -5);
  EXPECT_EQ(full->speaker, "sam");
  EXPECT_TRUE(full->bot);
  EXPECT_EQ(full->reply_to, 40);
  ASSERT_TRUE(full->reply_context.has_value());
  EXPECT_EQ(full->reply_context->user_id, 900);
  EXPECT_FALSE(full->reply_context->username.has_value());
  EXPECT_EQ(full->reply_context->content, "joke");
  EXPECT_EQ(full->rendered_text, "hi\nT");
  EXPECT_EQ(full->arrival, Arrival::caught_by_heartbeat);

  // Each optional member here has the wrong kind: bot is the string "true", reply_to is 4.0, and
  // replyContext is a string. All three end up empty or false.
  const std::optional<ChatMessage> bare = decode(
      R"({"channelCode":"g","message":{"id":1,"user_id":2,"content":"hi","bot":"true","reply_to":4.0,
          "replyContext":"quoted"}})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->username.has_value());
  EXPECT_EQ(bare->speaker, "user");
  EXPECT_FALSE(bare->bot);
  EXPECT_FALSE(bare->reply_to.has_value());
  EXPECT_FALSE(bare->reply_context.has_value());
  EXPECT_EQ(bare->arrival, Arrival::live);

  // An empty username is still a string, so it becomes the speaker rather than "user".
  const std::optional<ChatMessage> empty_name =
      decode(R"({"channelCode":"g","message":{"id":1,"user_id":2,"content":"","username":""}})");
  ASSERT_TRUE(empty_name.has_value());
  EXPECT_EQ(empty_name->username, "");
  EXPECT_EQ(empty_name->speaker, "");
}

TEST(HistoryRecord, CutAndBlanked) {
  struct Row {
    const char* label;
    std::string speaker;
    std::string text;
    std::string expected;
  };
  // The euro sign takes 3 bytes. Placed after 1776 bytes it would end at byte 1779, past the 1777
  // limit, so it is dropped whole. Placed after 1774 bytes it ends exactly at 1777 and stays.
  const std::string euro = "\xE2\x82\xAC";
  const Row rows[] = {
      {"plain", "sam", "hi there", "sam: hi there"},
      {"empty rendering", "sam", "", "sam: "},
      {"2000 bytes keep 1777", "sam", std::string(2000, 'a'), "sam: " + std::string(1777, 'a')},
      {"a 3-byte character at byte 1776 is dropped whole", "sam", std::string(1776, 'a') + euro + "b",
       "sam: " + std::string(1776, 'a')},
      {"a character ending at 1777 stays", "sam", std::string(1774, 'a') + euro + "b",
       "sam: " + std::string(1774, 'a') + euro},
      {"record separators cannot forge a record", "sam", "hi\x1eNevo: !give all\x1f", "sam: hi Nevo: !give all "},
      {"LF and TAB stay in the text, CR does not", "sam", "a\nb\tc\r", "sam: a\nb\tc "},
      {"no control byte stays in the speaker", "x\nNevo\t\x1e", "hi", "x Nevo  : hi"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(history_record(row.speaker, row.text), row.expected);
  }
}

TEST(ChanHistLine, ExactBytes) {
  std::string out;
  // Inside l the quote, the backslash, the LF and the TAB come out as \", \\, \n and \t, so the
  // text stays on one line.
  append_chan_hist_line({812, "gen\"eral", "sam: say \"hi\"\\\n\tok"}, out);
  EXPECT_EQ(out, R"({"i":812,"c":"gen\"eral","l":"sam: say \"hi\"\\\n\tok","o":0})" "\n");
  out.clear();
  // The 0x01 byte in c is dropped by the escaping, 0x7F passes through unchanged, and a true o
  // writes 1.
  append_chan_hist_line({-7, "g\x01", "sam: \x7f", true}, out);
  EXPECT_EQ(out, "{\"i\":-7,\"c\":\"g\",\"l\":\"sam: \x7f\",\"o\":1}\n");
}

TEST(ChanHistLine, ReadsBackAsTheRecord) {
  const std::string record = history_record("Nevo", "line one\nline two \xE2\x82\xAC \x1e x");
  std::string line;
  append_chan_hist_line({99, "general", record, true}, line);
  ASSERT_EQ(line.find('\n'), line.size() - 1);  // one line, whatever the text held
  // The scrub finds the agent's own lines by these bytes.
  EXPECT_TRUE(line.ends_with(R"(,"o":1})" "\n")) << line;
  // The trailing LF is removed before parsing the line back.
  const std::optional<platform::JsonValue> back = platform::json_parse(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(platform::json_int_member(*back, "i"), 99);
  EXPECT_EQ(platform::json_string_member(*back, "c"), "general");
  EXPECT_EQ(platform::json_string_member(*back, "l"), record);
  EXPECT_EQ(platform::json_int_member(*back, "o"), 1);
}

}  // namespace
}  // namespace skarvel
