/*
 * Tests reply delivery, from the exact bytes of each payload up to a live socket. short_lines
 * builds texts of fixed-width lines, so every cut point can be worked out by hand. Payloads are
 * parsed back with platform::json_parse. Sends to a link that never connected are checked against
 * the resend queue and the captured log. The last test starts a local test server from
 * testing/fake_raror.js and reads back the send-message events it received.
 */
#include "skarvel/reply_delivery.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "testing/fake_raror.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

// Lines of `width` bytes (line feed included) up to `total` bytes.
std::string short_lines(std::size_t total, std::size_t width = 40) {
  std::string text;
  while (text.size() + width < total) text += std::string(width - 1, 'a') + "\n";
  text += std::string(total - text.size(), 'b');
  return text;
}

std::vector<std::string> split(std::string_view text, std::size_t limit) {
  // The leftover item checks that split_reply_fences empties the list before filling it.
  std::vector<std::string> pieces = {"left over"};
  split_reply_fences(text, limit, pieces);
  return pieces;
}

std::optional<platform::JsonValue> parsed(const std::string& payload) { return platform::json_parse(payload); }

TEST(ReplyPayloads, ExactBytes) {
  EXPECT_EQ(plain_reply_payload("general", 42, "a\"b\\c\nd\te\rf"),
            R"({"code":"general","content":"a\"b\\c\nd\tef","replyTo":42})");
  EXPECT_EQ(plain_reply_payload("g", -7, ""), R"({"code":"g","content":"","replyTo":-7})");
  EXPECT_EQ(embed_reply_payload("g", 9, {"one", "two \"2\""}),
            R"({"code":"g","content":"","embeds":[{"description":"one"},{"description":"two \"2\""}],"replyTo":9})");
  EXPECT_EQ(chunk_reply_payload("g", "part\n2"), R"({"code":"g","content":"part\n2"})");
}

TEST(ReplyFrames, FormByLength) {
  struct Row {
    const char* label;
    std::size_t bytes;
    bool self_is_bot;
    std::size_t payloads;
    bool embeds;
    std::string log_tail;
  };
  // 1950 bytes stay plain even for a bot. 1951 bytes from a bot are one card, since the card limit
  // is 3950. 5900 bytes split into a 3920-byte card and the rest. 5901 bytes exceed
  // embed_reply_max_bytes, so even a bot sends four chunks under the 1900 limit.
  const Row rows[] = {
      {"empty text is one plain message", 0, false, 1, false, " (len=0)"},
      {"1950 bytes plain", 1950, true, 1, false, " (len=1950)"},
      {"1951 bytes as chunks without a bot account", 1951, false, 2, false, " (len=1951, chunks=2, bot=false)"},
      {"1951 bytes as cards with a bot account", 1951, true, 1, true, " via single embed msg (len=1951, cards=1)"},
      {"5900 bytes as cards", 5900, true, 1, true, " via single embed msg (len=5900, cards=2)"},
      {"5901 bytes as chunks even for a bot", 5901, true, 4, false, " (len=5901, chunks=4, bot=true)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ReplyFrames frames = reply_frames("general", 42, short_lines(row.bytes), row.self_is_bot, "Nevo", "alice");
    ASSERT_EQ(frames.payloads.size(), row.payloads);
    EXPECT_EQ(frames.log_line, "Nevo replied to alice in #general" + row.log_tail);
    for (std::size_t i = 0; i < frames.payloads.size(); ++i) {
      const auto json = parsed(frames.payloads[i]);
      ASSERT_TRUE(json.has_value()) << frames.payloads[i];
      EXPECT_EQ(platform::json_member(*json, "embeds") != nullptr, row.embeds);
      // Only the first message of a reply answers the message replied to.
      EXPECT_EQ(platform::json_int_member(*json, "replyTo").has_value(), i == 0);
      // Chunk size is checked only when there are several payloads, because a single plain payload
      // may be as long as 1950 bytes.
      if (const auto content = platform::json_string_member(*json, "content"); content && frames.payloads.size() > 1) {
        EXPECT_LT(content->size(), reply_chunk_limit);
      }
    }
  }
}

TEST(ReplyFrames, OnlyTextPastTheCapIsCutAndEveryChunkOfTheRestGoesOut) {
  std::string three_byte;
  while (three_byte.size() < (std::size_t{1} << 20)) three_byte += "\xE2\x82\xAC";
  struct Row {
    const char* label;
    std::string text;
    bool self_is_bot;
    std::string joiner;  // what split_reply_fences dropped between two chunks
    std::size_t kept;    // the bytes of the reply that go out, before the chunks' trimming
  };
  // The three-byte text keeps 18,999 bytes, since 19,000 is not a multiple of 3 and the cut stays
  // on a character. The line rows lose one line feed at each cut, and the 18,920-byte text is
  // under the cap, so nothing is cut.
  const Row rows[] = {
      {"1 MiB of three-byte characters and no line break", three_byte, false, "", reply_max_bytes - 1},
      {"1 MiB of short lines from a bot account", short_lines(std::size_t{1} << 20), true, "\n", reply_max_bytes},
      {"19,000 bytes of lines that each fill half a chunk", short_lines(reply_max_bytes, 1000), false, "\n",
       reply_max_bytes},
      {"18,920 bytes of 950-byte lines", short_lines(18920, 950), false, "\n", 18920},
      {"one byte past the cap", short_lines(reply_max_bytes + 1), false, "\n", reply_max_bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ReplyFrames frames = reply_frames("general", 42, row.text, row.self_is_bot, "Nevo", "alice");
    std::string delivered;
    for (std::size_t i = 0; i < frames.payloads.size(); ++i) {
      const auto json = parsed(frames.payloads[i]);
      ASSERT_TRUE(json.has_value());
      const std::string content = platform::json_string_member(*json, "content").value_or("");
      EXPECT_LT(content.size(), reply_chunk_limit);
      if (i > 0) delivered += row.joiner;
      delivered += content;
    }
    std::string_view kept = std::string_view(row.text).substr(0, row.kept);
    while (kept.ends_with('\n')) kept.remove_suffix(1);
    EXPECT_EQ(delivered.size(), kept.size());
    EXPECT_TRUE(delivered == kept) << "the reply's first " << row.kept << " bytes arrive whole";
    EXPECT_LE(delivered.size(), reply_max_bytes);
    const std::string length = std::to_string(row.text.size());
    EXPECT_EQ(frames.log_line, "Nevo replied to alice in #general (len=" + length + ", chunks=" +
                                   std::to_string(frames.payloads.size()) + ", bot=" +
                                   (row.self_is_bot ? "true" : "false") + ")");
    const bool cut = row.kept < row.text.size();
    EXPECT_EQ(frames.cut_line, cut ? "Nevo replied to alice in #general: the reply of " + length +
                                         " bytes was cut to its first " + std::to_string(row.kept) + " bytes"
                                   : "");
  }
  // Up to the cap nothing is cut.
  EXPECT_EQ(reply_frames("general", 42, short_lines(reply_max_bytes - 1000), false, "Nevo", "alice").cut_line, "");
}

TEST(ReplyFrames, LogLineKeepsOutsideTextOnOneLine) {
  const ReplyFrames frames = reply_frames("gen\neral", 1, "hi", false, "Nevo", "al\rice");
  // The carriage return and the line feed in the names each become one blank.
  EXPECT_EQ(frames.log_line, "Nevo replied to al ice in #gen eral (len=2)");
}

TEST(SplitReplyFences, ShortLinesCutAfterALineBreak) {
  const std::string text = short_lines(4000);
  const std::vector<std::string> cards = split(text, embed_card_limit);
  ASSERT_EQ(cards.size(), 2u);
  for (const std::string& card : cards) EXPECT_LT(card.size(), embed_card_limit);
  EXPECT_EQ(cards[0].back(), 'a');  // a whole line, its line break trimmed
  // Joining with one line feed rebuilds the text: the first card is 98 lines with its final feed
  // trimmed, and the second is the remaining 80 bytes.
  EXPECT_EQ(cards[0] + "\n" + cards[1], text);
}

TEST(SplitReplyFences, OpenFenceClosedAndReopened) {
  std::string text = "Here you go:\n```json\n";
  while (text.size() < 2500) text += "  {\"key\": \"value\"},\n";
  text += "```\nDone.";
  const std::vector<std::string> chunks = split(text, reply_chunk_limit);
  ASSERT_EQ(chunks.size(), 2u);
  // The first chunk ends with the mark added at the cut, and the second reopens the fence with the
  // language word json.
  EXPECT_TRUE(chunks[0].ends_with("},\n```")) << chunks[0].substr(chunks[0].size() - 20);
  EXPECT_TRUE(chunks[1].starts_with("```json\n  {\"key\"")) << chunks[1].substr(0, 20);
  EXPECT_TRUE(chunks[1].ends_with("```\nDone."));
  for (const std::string& chunk : chunks) EXPECT_LT(chunk.size(), reply_chunk_limit);
}

TEST(SplitReplyFences, LanguageWordCutAtACharacter) {
  struct Row {
    const char* label;
    std::string language;
    std::string reopened;
  };
  // The first row keeps 16 of 20 ASCII bytes. In the second, the three-byte character would end at
  // byte 17, so utf8_head drops it and keeps 14 letters.
  const Row rows[] = {
      {"20 bytes keep 16", "abcdefghijklmnopqrst", "```abcdefghijklmnop\n"},
      {"character across byte 16 dropped whole", "abcdefghijklmn\xE2\x82\xAC" "xyz", "```abcdefghijklmn\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string text = "```" + row.language + "\n";
    while (text.size() < 3000) text += "line of code\n";
    const std::vector<std::string> chunks = split(text, reply_chunk_limit);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_TRUE(chunks[1].starts_with(row.reopened)) << chunks[1].substr(0, 24);
  }
}

TEST(SplitReplyFences, FenceOpenAtTheEndStaysOpen) {
  std::string text = short_lines(1000) + "\n```python\nprint(1)";
  const std::vector<std::string> pieces = split(text, reply_chunk_limit);
  // About 1000 bytes fit in one piece, and because nothing follows, the open fence gets no closing
  // mark.
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(pieces[0].ends_with("print(1)"));
}

TEST(SplitReplyFences, NoNewlineCutAtCharacterBoundaries) {
  const std::string euro = "\xE2\x82\xAC";
  std::string text = "x";  // puts every third byte boundary off the window's end
  while (text.size() < 3000) text += euro;
  const std::vector<std::string> chunks = split(text, reply_chunk_limit);
  // With no line feed, nothing is dropped at a cut and trimming removes nothing, so plain
  // concatenation must rebuild the text.
  ASSERT_EQ(chunks.size(), 2u);
  std::string joined;
  for (const std::string& chunk : chunks) {
    EXPECT_LT(chunk.size(), reply_chunk_limit);
    EXPECT_TRUE(chunk.ends_with(euro));
    joined += chunk;
  }
  EXPECT_EQ(joined, text);
}

TEST(SplitReplyFences, EmptyTextGivesNoPieces) { EXPECT_TRUE(split("", reply_chunk_limit).empty()); }

TEST(SplitReplyFences, StrayContinuationBytesStillMoveOn) {
  // Every byte is a continuation byte, so stepping back reaches pos and segment_end restores the
  // unmoved cut; the byte total shows nothing was lost.
  const std::string text(5000, '\x80');
  const std::vector<std::string> chunks = split(text, reply_chunk_limit);
  std::size_t total = 0;
  for (const std::string& chunk : chunks) total += chunk.size();
  EXPECT_EQ(total, text.size());
}

// Records the sleeps instead of sleeping.
std::vector<double> sleeps;
void record_sleep(double seconds) { sleeps.push_back(seconds); }
// Only the sleep callback is set; sleeps are recorded in seconds, so the 250 ms pause shows as
// 0.25.
const platform::ClockSeam recording_clock = {nullptr, nullptr, record_sleep};

struct RecordedSleeps : ::testing::Test {
  void SetUp() override {
    sleeps.clear();
    platform::set_clock_seam(&recording_clock);
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }
};

using SendReply = RecordedSleeps;

TEST_F(SendReply, LostLinkQueuesEveryChunkInOrder) {
  // A default SioLink that never connected makes every send fail, so each payload is queued behind
  // the item already in the queue.
  platform::SioLink never_connected;
  std::vector<std::string> resend_queue = {"older"};
  const std::string text = short_lines(4000);
  ::testing::internal::CaptureStdout();
  send_reply(never_connected, resend_queue, "general", 42, text, false, "Nevo", "alice");
  const std::string output = ::testing::internal::GetCapturedStdout();

  const ReplyFrames frames = reply_frames("general", 42, text, false, "Nevo", "alice");
  // 4000 bytes of short lines without a bot account give three chunks of 1880, 1880 and 240 bytes
  // before trimming.
  ASSERT_EQ(frames.payloads.size(), 3u);
  ASSERT_EQ(resend_queue.size(), 4u);
  EXPECT_EQ(resend_queue[0], "older");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(resend_queue[i + 1], frames.payloads[i]);

  std::string expected;
  // One failure line per chunk comes before the reply line, and there is no cut line because 4000
  // bytes is under the cap.
  for (int i = 0; i < 3; ++i) expected += "Nevo send to alice failed (not connected), resending after reconnect\n";
  expected += "Nevo replied to alice in #general (len=4000, chunks=3, bot=false)\n";
  EXPECT_EQ(output, expected);
  EXPECT_EQ(sleeps, (std::vector<double>{0.25, 0.25}));  // between chunks, not after the last
}

// A real sleep for polling, since platform sleeps go to the recording seam in this fixture.
void pause_ms(long ms) {
  timespec span{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&span, nullptr);
}

TEST_F(SendReply, ChunksReachTheServerInOrderAndWhole) {
  struct Row {
    const char* label;
    std::string text;
    std::size_t chunks;
  };
  const Row rows[] = {
      {"4000 bytes of short lines", short_lines(4000), 3},
      {"18,920 bytes of 950-byte lines, one a chunk", short_lines(18920, 950), 19},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    vesk_testing::NodeServer server(vesk_testing::source_path("testing/fake_raror.js"));
    ASSERT_TRUE(server.ok());
    platform::SioLink link =
        platform::sio_connect(server.url(), R"({"token":"test-token"})", "Origin: " + server.url() + "\r\n");
    const double deadline = platform::mono_seconds() + vesk_testing::patience_s;
    while (platform::sio_poll(link) != platform::sio_open && platform::mono_seconds() < deadline) pause_ms(5);
    ASSERT_EQ(platform::sio_status(link), platform::sio_open) << platform::sio_last_error(link);

    std::vector<std::string> resend_queue;
    ::testing::internal::CaptureStdout();
    send_reply(link, resend_queue, "general", 42, row.text, false, "Nevo", "alice");
    ::testing::internal::GetCapturedStdout();
    // The open link accepts every send, so nothing waits for resending.
    EXPECT_TRUE(resend_queue.empty());

    std::vector<platform::JsonValue> sent;
    // Keeps polling the link and rereading the events the server received, until the expected
    // count arrives or the deadline passes.
    while (sent.size() < row.chunks && platform::mono_seconds() < deadline) {
      platform::sio_poll(link);
      pause_ms(20);
      sent = vesk_testing::received_events(server, "send-message");
    }
    ASSERT_EQ(sent.size(), row.chunks);
    std::string joined;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(platform::json_string_member(sent[i], "code"), "general");
      // Only the first chunk answers message 42; the rest carry no replyTo.
      EXPECT_EQ(platform::json_int_member(sent[i], "replyTo"), i == 0 ? std::optional<int64_t>(42) : std::nullopt);
      joined += platform::json_string_member(sent[i], "content").value_or("") + "\n";
    }
    // Each chunk lost one line feed at its cut and the text ends in b's, so joining with feeds
    // gives the text plus one trailing feed.
    EXPECT_EQ(joined, row.text + "\n");
    platform::sio_close(link);
  }
}

}  // namespace
}  // namespace skarvel
