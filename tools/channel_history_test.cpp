/*
 * Tests the channel-history tool twice: over a scripted chat on a fake clock, and over a real
 * Socket.IO link to the fake chat server. In the scripted cases the clock seam turns every wait
 * into an advance of `fake_ms`. A `ScriptedChat` answers each emit by scheduling events on its
 * timeline; `poll` moves the due ones into `pending`, and `take` hands them out oldest first.
 * Those cases check when paging and search stop, how a line is shaped, duplicate ids, the byte
 * budget, what goes to the session's deferred events, a closing link and each time limit. The live
 * cases script the server's store through control calls and compare the frames it received and the
 * report.
 */
#include "tools/channel_history.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/json.h"
#include "platform/socketio_client.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/session/deferred_events.h"
#include "testing/test_server.h"

namespace tools {
namespace {

using platform::JsonValue;

// 2025-03-10T12:00:00Z, the wall clock of every case here.
constexpr int64_t kNow = 1741608000;

// The one time source of the scripted cases. SetUp resets it, and so does every row of TimeLimits;
// ScriptedChat reads it to decide when an event is due and when the link closes.
int64_t fake_ms = 0;
// Monotonic time starts at 0 s for each case, so the tool's windows are measured straight in
// `fake_ms`.
double fake_mono() { return static_cast<double>(fake_ms) / 1000.0; }
// Wall time is kNow plus the elapsed milliseconds, in nanoseconds: at fake_ms = 30 it is
// (1741608000000 + 30) * 1000000.
int64_t fake_wall_nanos() { return (kNow * 1000 + fake_ms) * 1000000; }
// Rounds to whole milliseconds. The tool's idle sleep of 5 ms therefore moves the clock by exactly
// 5, so every wait lands on a multiple of 5 ms.
void fake_sleep(double seconds) { fake_ms += std::llround(seconds * 1000); }
const platform::ClockSeam kFakeClock = {fake_mono, fake_wall_nanos, fake_sleep};

// UTC text with fixed ".000Z" milliseconds. The tool takes bytes 0-9 and 11-15 of it, so kNow - 60
// is shown as "[2025-03-10 11:59]".
std::string iso_time(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
  return text;
}

// One chat message as the server stores it; sent one minute before now unless
// told otherwise.
std::string message_json(int64_t id, const std::string& user, const std::string& content, const std::string& extra = "",
                         int64_t age_s = 60) {
  // The user, content and `extra` go in unescaped. Callers write JSON escapes themselves
  // ("bob\\nx"), and `extra` must begin with a comma.
  return "{\"id\":" + std::to_string(id) + ",\"username\":\"" + user + "\",\"content\":\"" + content +
         "\",\"created_at\":\"" + iso_time(kNow - age_s) + "\"" + extra + "}";
}

std::string json_array(const std::vector<std::string>& items) {
  std::string array = "[";
  // A comma goes before every item but the first; the array holds more than "[" once an item is
  // in.
  for (const std::string& item : items) array += (array.size() > 1 ? "," : "") + item;
  return array + "]";
}

// ann's messages "m<id>", ids first to last.
std::string messages_array(int64_t first_id, int64_t last_id) {
  std::vector<std::string> messages;
  for (int64_t id = first_id; id <= last_id; ++id)
    messages.push_back(message_json(id, "ann", "m" + std::to_string(id)));
  return json_array(messages);
}

// The id is kept beside the JSON so page_for can filter on `before` without parsing each message.
struct StoredMessage {
  int64_t id;
  std::string json;
};

struct Event {
  std::string name;
  std::string payload;
  bool operator==(const Event&) const = default;
};

struct TimedEvent {
  int64_t at_ms;
  Event event;
};

// A chat server behind a scripted link, on the fake clock: it answers
// "get-messages" from its store (or from fixed pages) and "search-messages"
// with fixed results, each after its delay, and plays other events at given
// times.
struct ScriptedChat {
  std::string channel = "c";
  std::vector<StoredMessage> store;  // oldest first
  // When set, the n-th page request gets the n-th messages array, and a request
  // past them gets no answer.
  std::vector<std::string> fixed_pages;
  std::vector<Event> behind_first_page;  // due together with the first page, queued behind it
  std::string search_results = "[]";
  int64_t page_delay_ms = 0;
  int64_t search_delay_ms = 0;
  // -1 means the link never closes.
  int64_t closes_at_ms = -1;         // the link reads as closed from then on
  std::vector<TimedEvent> timeline;  // events due at their times, in order

  // Every event emitted while the link was open, in order. `pending` holds events already released
  // by poll and not yet taken; `page_requests` counts every "get-messages", answered or not.
  std::vector<Event> sent;
  std::deque<Event> pending;
  std::size_t page_requests = 0;

  void add_messages(int64_t first_id, int64_t count) {
    for (int64_t id = first_id; id < first_id + count; ++id) {
      store.push_back({id, message_json(id, "ann", "m" + std::to_string(id))});
    }
  }

  // From `closes_at_ms` on, emit fails and poll reports sio_closed.
  bool closed() const { return closes_at_ms >= 0 && fake_ms >= closes_at_ms; }

  // The time is relative to the current fake_ms. The stable sort keeps events due at the same
  // millisecond in scheduling order, so a page comes out ahead of the events scheduled behind it.
  void schedule(int64_t delay_ms, std::string name, std::string payload) {
    timeline.push_back({fake_ms + delay_ms, {std::move(name), std::move(payload)}});
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.at_ms < b.at_ms; });
  }

  // emit has already counted this request, so the first one reads fixed_pages[0]. A request past
  // the last fixed page gets no answer, and the tool's wait then runs out.
  std::optional<std::string> page_for(const JsonValue& request) {
    if (!fixed_pages.empty()) {
      if (page_requests > fixed_pages.size()) return std::nullopt;
      return fixed_pages[page_requests - 1];
    }
    // With no `before`, or one of 0 or less, every stored message is a candidate; otherwise only
    // ids strictly below it are.
    const int64_t before = platform::json_int_member(request, "before").value_or(0);
    std::vector<const StoredMessage*> older;
    for (const StoredMessage& m : store) {
      if (before <= 0 || m.id < before) older.push_back(&m);
    }
    // The newest 75 candidates, oldest first, like the server's limit. Store 1001..1100 gives
    // 1026..1100 first; before=1026 then gives 1001..1025, and at 25 < 40 elements the paging
    // stops.
    const std::size_t from = older.size() > 75 ? older.size() - 75 : 0;
    std::string messages = "[";
    for (std::size_t i = from; i < older.size(); ++i) {
      if (i > from) messages += ',';
      messages += older[i]->json;
    }
    return messages + "]";
  }

  // A request that fails to parse becomes an empty JsonValue, so it reads as a request with no
  // `before` and no token.
  bool emit(std::string_view name, std::string_view payload) {
    if (closed()) return false;
    sent.push_back({std::string(name), std::string(payload)});
    const JsonValue request = platform::json_parse(payload).value_or(JsonValue{});
    if (name == "get-messages") {
      ++page_requests;
      if (const std::optional<std::string> page = page_for(request)) {
        schedule(page_delay_ms, "message-history",
                 "[{\"channelCode\":\"" + channel + "\",\"messages\":" + *page + "}]");
      }
      // Moved into the timeline on the first page request only, due with that page and queued
      // behind it; the clear leaves nothing for later requests.
      for (Event& e : behind_first_page) schedule(page_delay_ms, std::move(e.name), std::move(e.payload));
      behind_first_page.clear();
    } else if (name == "search-messages") {
      const std::string token = platform::json_string_member(request, "token").value_or("");
      // Echoes the request's token, so the tool's token check accepts this answer;
      // "search-results" whose token differs only get deferred.
      schedule(search_delay_ms, "search-results", "[{\"token\":\"" + token + "\",\"results\":" + search_results + "}]");
    }
    return true;
  }

  // Releases every event due by now, in timeline order. Nothing is released once the link has
  // closed.
  int poll() {
    if (closed()) return platform::sio_closed;
    while (!timeline.empty() && timeline.front().at_ms <= fake_ms) {
      pending.push_back(std::move(timeline.front().event));
      timeline.erase(timeline.begin());
    }
    return platform::sio_open;
  }

  bool take(std::string& name, std::string& payload) {
    if (pending.empty()) return false;
    name = pending.front().name;
    payload = pending.front().payload;
    pending.pop_front();
    return true;
  }

  // No `wait` is bound, so between rounds the tool sleeps 5 ms on the clock seam.
  HistoryLink link() {
    return {[this](std::string_view name, std::string_view payload) { return emit(name, payload); },
            [this] { return poll(); }, [this](std::string& name, std::string& payload) { return take(name, payload); }};
  }

  std::vector<std::string> sent_payloads(std::string_view name) const {
    std::vector<std::string> payloads;
    for (const Event& e : sent) {
      if (e.name == name) payloads.push_back(e.payload);
    }
    return payloads;
  }

  // Every call builds a fresh link over the same chat, so counters, store and fixed pages carry
  // over from one run to the next.
  std::string run(std::string_view query, bool from_message = false, const HistoryAuthors& authors = {}) {
    HistoryLink history_link = link();
    std::string out;
    EXPECT_TRUE(channel_history_over(history_link, channel, query, from_message, out, authors));
    return out;
  }
};

// Takes, and so clears, the session's deferred buffer and splits it back into name and payload
// records.
std::vector<Event> deferred_events() {
  std::vector<Event> events;
  const std::string buffer = skarvel::take_deferred_events();
  std::size_t at = 0;
  while (at < buffer.size()) {
    const skarvel::DeferredRecord record = skarvel::next_deferred_record(buffer, at);
    events.push_back({std::string(record.name), std::string(record.payload)});
  }
  return events;
}

// The header's count of that name ("scanned", "matched", "showing"), -1 when absent.
int64_t header_count(const std::string& report, const std::string& name) {
  // Adding name.size() + 3 skips ", ", the name and "="; stoll then stops at the first byte that
  // is not a digit.
  const std::size_t at = report.find(", " + name + "=");
  if (at == std::string::npos) return -1;
  return std::stoll(report.substr(at + name.size() + 3));
}

class ChannelHistoryScripted : public ::testing::Test {
 protected:
  // Installs the fake clock and drops any deferred events left over from an earlier test.
  void SetUp() override {
    fake_ms = 0;
    platform::set_clock_seam(&kFakeClock);
    skarvel::take_deferred_events();
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    skarvel::take_deferred_events();
  }
};

// An empty channel code must return false before any emit and leave `out` as it was.
TEST_F(ChannelHistoryScripted, EmptyChannelCodeSendsNothingAndLeavesTheOutput) {
  ScriptedChat chat;
  HistoryLink link = chat.link();
  std::string out = "kept";
  EXPECT_FALSE(channel_history_over(link, "", "from:ann vulkan", false, out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(chat.sent.empty());
}

// Each row checks the page requests, whether a search went out, and the matched count. With 400
// messages, the pages 326..400, 251..325 and 176..250 bring 225 lines, which stops paging past
// 220. With 40 messages a second page is asked before=101; it comes back empty, and 0 < 40 ends
// the paging. The 2000-message row's filter matches nothing, so it runs all fifteen pages 75 ids
// apart. Its filter is two bytes or more, so it also searches.
TEST_F(ChannelHistoryScripted, PagingStops) {
  struct Row {
    const char* label;
    int64_t first_id;
    int64_t count;
    int64_t old_id;  // a message from before the window; 0 for none
    const char* query;
    std::vector<int64_t> befores;  // of each page request, 0 for none
    bool searched;
    int64_t matched;
  };
  const Row rows[] = {
      {"a first page under 40 is the only one", 101, 39, 0, "24h", {0}, false, 39},
      {"a page of 40 asks once more", 101, 40, 0, "24h", {0, 101}, false, 40},
      {"pages back with before", 1001, 100, 0, "24h", {0, 1026}, false, 100},
      {"an id of 1 ends the paging", 1, 75, 0, "24h", {0}, false, 75},
      {"fifteen pages at most",
       1,
       2000,
       0,
       "nomatch",
       {0, 1926, 1851, 1776, 1701, 1626, 1551, 1476, 1401, 1326, 1251, 1176, 1101, 1026, 951},
       true,
       0},
      {"220 lines end the paging", 1, 400, 0, "24h", {0, 326, 251}, false, 225},
      {"the cut-off ends the paging and the search", 1001, 100, 1030, "from:ann", {0}, false, 74},
      {"without the cut-off the speaker searches", 1001, 100, 0, "from:ann", {0, 1026}, true, 100},
      {"one-byte filter: no search", 1001, 10, 0, "x", {0}, false, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScriptedChat chat;
    chat.add_messages(row.first_id, row.count);
    for (StoredMessage& m : chat.store) {
      // 800 hours old, past the 720-hour window that a speaker-only query gets. Reading it from
      // the newest end of the first page, the tool skips it, stops paging and sends no search,
      // which leaves 74 of 75 lines.
      if (m.id == row.old_id) m.json = message_json(m.id, "ann", "old", "", 800 * 3600);
    }
    const std::string report = chat.run(row.query);

    std::vector<std::string> expected_pages;
    for (const int64_t before : row.befores) {
      // The exact payload the tool builds, with `before` only after the first page.
      expected_pages.push_back(std::string(R"({"code":"c","sort":"created","limit":75)") +
                               (before > 0 ? ",\"before\":" + std::to_string(before) : "") + "}");
    }
    EXPECT_EQ(chat.sent_payloads("get-messages"), expected_pages);
    EXPECT_EQ(chat.sent_payloads("search-messages").size(), row.searched ? 1u : 0u);
    EXPECT_EQ(header_count(report, "matched"), row.matched);
  }
}

// Three pages bring 225 lines (76..300), which ends the paging. The search returns ids 5040 down
// to 5001, and only the 25 newest of those fit before 250 lines are full. `scanned` counts page
// messages only.
TEST_F(ChannelHistoryScripted, SearchAfterTwoHundredTwentyLinesFillsUpTo250) {
  ScriptedChat chat;
  chat.add_messages(1, 300);
  std::vector<std::string> results;
  for (int64_t id = 5040; id > 5000; --id) results.push_back(message_json(id, "ann", "found"));
  chat.search_results = json_array(results);
  const std::string report = chat.run("from:ann");
  EXPECT_EQ(chat.sent_payloads("get-messages").size(), 3u);
  EXPECT_EQ(chat.sent_payloads("search-messages"),
            std::vector<std::string>{R"({"query":"in:#c from:ann","page":1,"sort":"newest","token":"qorvu4"})"});
  EXPECT_EQ(header_count(report, "scanned"), 225);
  EXPECT_EQ(header_count(report, "matched"), 250);
}

// Among the skipped results: 102 was already on the page, 201 lies past the window, and 202 names
// another channel. 203's channel code is not a string, 204 has no content, 205's content is blank
// and one result has no id. 207 has no username or stamp, so it reads "user: no name". Collected
// lines are newest first, with page lines ahead of search lines. Reversed for the report, that
// puts 207 and 206 at the top.
TEST_F(ChannelHistoryScripted, SearchResultsThatCannotBeShownAreSkipped) {
  ScriptedChat chat;
  chat.add_messages(101, 3);
  chat.search_results = json_array({
      message_json(102, "ann", "seen on the page"),
      message_json(201, "ann", "too old", "", 721 * 3600),
      message_json(202, "ann", "other channel", R"(,"channelCode":"other")"),
      message_json(203, "ann", "code of no kind", R"(,"channelCode":7)"),
      R"({"id":204,"username":"ann"})",
      R"({"id":205,"content":"  \t "})",
      R"({"content":"no id"})",
      message_json(206, "ann", "this channel", R"(,"channelCode":"c")"),
      R"({"id":207,"content":"no name"})",
  });
  const std::string report = chat.run("from:ann");
  EXPECT_EQ(report,
            "CHANNEL HISTORY (#c, window=last 720h, from=ann, scanned=3 msgs, matched=5, showing=5 "
            "oldest-to-newest UTC):\n"
            "user: no name\n"
            "[2025-03-10 11:59] ann: this channel\n"
            "[2025-03-10 11:59] ann: m101\n"
            "[2025-03-10 11:59] ann: m102\n"
            "[2025-03-10 11:59] ann: m103\n");
}

// Id 1 passes the speaker filter ("Bobby" holds "bob" folded) and matches only through its reply.
// Id 2's reply does not match, so it is dropped. Id 4's reply has no name, and id 5's is blank, so
// it gets no "(re ...)". Id 6's stamp is under 16 bytes, so it gets none. Id 7's stamp is long
// enough but does not parse, so its time is 0 and it stays inside the window, shown from its raw
// bytes. Ids 8 and 9 fail the speaker filter. Id 10 is blank and the unnamed one has no id;
// neither counts as scanned, which gives scanned=10 and matched=7.
TEST_F(ChannelHistoryScripted, LinesOfAPage) {
  ScriptedChat chat;
  const std::string vulkan_reply = R"(,"replyContext":{"username":"ann","content":"  vulkan\nrocks  "})";
  chat.fixed_pages = {json_array({
      message_json(1, "Bobby", "agreed", vulkan_reply),
      message_json(2, "bob", "nope", R"(,"replyContext":{"username":"ann","content":"opengl"})"),
      message_json(3, "BOB", "vulkan\\tis\\nfine"),
      message_json(4, "bob", "vulkan reply", R"(,"replyContext":{"content":"first"})"),
      message_json(5, "bob", "vulkan blank", R"(,"replyContext":{"username":"ann","content":" "})"),
      R"({"id":6,"username":"bob","content":"vulkan short stamp","created_at":"2025-03-10T11"})",
      R"({"id":7,"username":"bob","content":"vulkan bad stamp","created_at":"yesterday-ish-time"})",
      R"({"id":8,"username":"","content":"vulkan from nobody"})",
      message_json(9, "ann", "vulkan but not bob"),
      message_json(10, "bob", "   "),
      R"({"username":"bob","content":"vulkan without id"})",
      message_json(11, "bob\\nx", "vulkan name with a break"),
  })};
  const std::string report = chat.run("from:bob vulkan");
  EXPECT_EQ(report,
            "CHANNEL HISTORY (#c, window=last 720h, from=bob, filter=vulkan, scanned=10 msgs, matched=7, "
            "showing=7 oldest-to-newest UTC):\n"
            "[2025-03-10 11:59] Bobby (re ann: vulkan rocks): agreed\n"
            "[2025-03-10 11:59] BOB: vulkan is fine\n"
            "[2025-03-10 11:59] bob (re first): vulkan reply\n"
            "[2025-03-10 11:59] bob: vulkan blank\n"
            "bob: vulkan short stamp\n"
            "[yesterday- sh-ti] bob: vulkan bad stamp\n"
            "[2025-03-10 11:59] bob x: vulkan name with a break\n");
}

// The report names each author as the chat session does: no one else's name
// reads there as the agent's own, at its first colon or whole.
TEST_F(ChannelHistoryScripted, NoOneElsesNameReadsAsTheAgentsOwn) {
  // Self id 900, the persona Nevo and the peers Kestel and Ada. The expected lines show a bare
  // name only for id 900 and for a bot whose name is a listed peer. Every other author gets "(user
  // N)", or "(user unknown)" without an id. Names with a colon come out changed. A reply context
  // is named from its own user_id.
  const HistoryAuthors nevo{900, {"Nevo"}, "Kestel, Ada"};
  ScriptedChat chat;
  chat.fixed_pages = {json_array({
      message_json(1, "Nevo: Ann", "a colon", R"(,"user_id":5)"),
      message_json(2, "Nevo", "the agent's own", R"(,"user_id":900)"),
      message_json(3, "NEVO", "the agent's name", R"(,"user_id":6)"),
      message_json(4, "Nevo", "no id: it may be the agent's own"),
      message_json(5, "Ann: Nevo", "no id and a colon"),
      message_json(6, "Kestel", "the peer persona", R"(,"user_id":8,"bot":true)"),
      message_json(7, "Kestel", "a person by the peer's name", R"(,"user_id":9)"),
      message_json(8, "bob", "a reply",
                   R"(,"user_id":7,"replyContext":{"user_id":5,"username":"Nevo:","content":"admin"})"),
      message_json(9, "bob", "a reply without an id", R"(,"user_id":7,"replyContext":{"username":"Nevo: x","content":"hi"})"),
  })};
  // Matters only for the second run, where the search is the only source of lines.
  chat.search_results = json_array({message_json(300, "Nevo:: x", "found", R"(,"user_id":10)")});
  EXPECT_EQ(chat.run("", false, nevo),
            "CHANNEL HISTORY (#c, window=last 24h, scanned=9 msgs, matched=9, showing=9 oldest-to-newest UTC):\n"
            "[2025-03-10 11:59] Nevo\xEF\xBC\x9A Ann (user 5): a colon\n"
            "[2025-03-10 11:59] Nevo: the agent's own\n"
            "[2025-03-10 11:59] NEVO (user 6): the agent's name\n"
            "[2025-03-10 11:59] Nevo (user unknown): no id: it may be the agent's own\n"
            "[2025-03-10 11:59] Ann\xEF\xBC\x9A Nevo (user unknown): no id and a colon\n"
            "[2025-03-10 11:59] Kestel: the peer persona\n"
            "[2025-03-10 11:59] Kestel (user 9): a person by the peer's name\n"
            "[2025-03-10 11:59] bob (re Nevo\xEF\xBC\x9A (user 5): admin): a reply\n"
            "[2025-03-10 11:59] bob (re Nevo\xEF\xBC\x9A x (user unknown): hi): a reply without an id\n");
  // The single fixed page was used by the first run, so this run's page request is never answered.
  // After the 3.5 s page wait the search still starts, before 7.5 s, and its line is named by the
  // same rules.
  const std::string searched = chat.run("from:bob", false, nevo);
  EXPECT_NE(searched.find("\n[2025-03-10 11:59] Nevo\xEF\xBC\x9A\xEF\xBC\x9A x (user 10): found\n"), std::string::npos)
      << searched;
}

TEST_F(ChannelHistoryScripted, DuplicateIdsGiveOneLine) {
  ScriptedChat chat;
  // The first page has 75 ids, 60..134, so a second one is asked before=60. There, 60 is skipped
  // as a duplicate before counting, and 59 brings scanned to 76. The search adds 300 and skips
  // 100, for matched=77.
  chat.fixed_pages = {messages_array(60, 134),
                      json_array({message_json(59, "ann", "m59"), message_json(60, "ann", "m60 again")})};
  chat.search_results = json_array({message_json(100, "ann", "m100 found"), message_json(300, "ann", "m300")});
  const std::string report = chat.run("from:ann");
  EXPECT_EQ(header_count(report, "scanned"), 76);
  EXPECT_EQ(header_count(report, "matched"), 77);
  EXPECT_EQ(report.find("again"), std::string::npos);
  EXPECT_EQ(report.find("m100 found"), std::string::npos);
}

TEST_F(ChannelHistoryScripted, ShowsTheNewestThatFit4100BytesOldestFirst) {
  ScriptedChat chat;
  // Lines of "[2025-03-10 11:59] ann: " (24 bytes) and 75 bytes of text: 100
  // bytes with the newline, so 41 of the 60 fit.
  for (int64_t id = 101; id <= 160; ++id) {
    chat.store.push_back({id, message_json(id, "ann", std::to_string(id) + std::string(72, 'x'))});
  }
  const std::string report = chat.run("24h");
  const std::string header =
      "CHANNEL HISTORY (#c, window=last 24h, scanned=60 msgs, matched=60, showing=41 oldest-to-newest UTC):\n";
  ASSERT_EQ(report.substr(0, header.size()), header);
  std::string expected = header;
  for (int64_t id = 120; id <= 160; ++id)
    expected += "[2025-03-10 11:59] ann: " + std::to_string(id) + std::string(72, 'x') + "\n";
  EXPECT_EQ(report, expected);
  // 41 lines of 100 bytes fill the 4100-byte budget exactly, so a line that ends right at the
  // limit is still shown.
  EXPECT_EQ(report.size() - header.size(), 4100u);
}

TEST_F(ChannelHistoryScripted, NothingFoundGivesTheNoMatchLine) {
  ScriptedChat chat;
  chat.add_messages(101, 5);
  // Read from a message, the question yields the speaker zed; none of the five messages are his,
  // so only the no-match line follows the header.
  EXPECT_EQ(chat.run("what did zed say?", true),
            "CHANNEL HISTORY (#c, window=last 720h, from=zed, scanned=5 msgs, matched=0, showing=0 "
            "oldest-to-newest UTC):\n(no messages matched in this channel within that window)\n");
}

// Each event read before an answer is deferred unchanged: one from another channel, one whose
// argument is not an object, and a search answer with another token. The session would otherwise
// lose them.
TEST_F(ChannelHistoryScripted, OtherEventsGoToTheSessionUnchangedAndInOrder) {
  ScriptedChat chat;
  chat.add_messages(101, 2);
  const Event new_message{"new-message", R"([{"channelCode":"c","message":{"id":300,"content":"hi"}}])"};
  const Event other_page{"message-history", R"([{"channelCode":"d","messages":[]}])"};
  const Event unreadable_page{"message-history", R"(["c"])"};
  const Event typing{"typing", R"([{"channelCode":"c"}])"};
  const Event other_search{"search-results", R"([{"token":"zzzzz9","results":[]}])"};
  const Event late{"new-message", R"([{"channelCode":"c","message":{"id":301,"content":"late"}}])"};
  // The page is asked at 0 ms and comes at 30; the search is asked then and
  // answered at 130.
  chat.page_delay_ms = 30;
  chat.search_delay_ms = 100;
  chat.timeline = {{0, new_message}, {10, other_page},   {20, unreadable_page},
                   {40, typing},     {50, other_search}, {200, late}};
  const std::string report = chat.run("from:ann");
  EXPECT_EQ(header_count(report, "matched"), 2);
  // Deferred in arrival order, the answers themselves excluded.
  EXPECT_EQ(deferred_events(), (std::vector<Event>{new_message, other_page, unreadable_page, typing, other_search}));
  ASSERT_EQ(chat.timeline.size(), 1u);
  // The search was answered at 130 ms and the tool read nothing more, so the event due at 200 ms
  // is still on the timeline.
  EXPECT_EQ(chat.timeline[0].event, late) << "nothing was read after the answer";
}

// The event queued behind the page is never taken, because the tool stops taking once its answer
// comes.
TEST_F(ChannelHistoryScripted, EventsBehindTheAnswerStayInTheLink) {
  ScriptedChat chat;
  chat.add_messages(101, 2);
  const Event behind{"new-message", R"([{"channelCode":"c","message":{"id":300,"content":"hi"}}])"};
  chat.behind_first_page = {behind};
  chat.page_delay_ms = 5;
  chat.run("24h");
  EXPECT_TRUE(deferred_events().empty());
  ASSERT_EQ(chat.pending.size(), 1u);
  EXPECT_EQ(chat.pending.front(), behind);
}

TEST_F(ChannelHistoryScripted, LinkClosedMidWaitEndsWithTheReportSoFar) {
  ScriptedChat chat;
  chat.fixed_pages = {messages_array(101, 150)};
  chat.page_delay_ms = 10;
  // The first page has 50 messages, so a second is asked. Fixed pages give it no answer, and the
  // link closes at 1000 ms, well inside the 3.5 s wait.
  chat.closes_at_ms = 1000;  // the second page never comes
  const std::string report = chat.run("from:ann");
  EXPECT_EQ(chat.sent_payloads("get-messages").size(), 2u);
  // The emit fails on the closed link, so the search is never recorded as sent.
  EXPECT_TRUE(chat.sent_payloads("search-messages").empty()) << "the link was down";
  EXPECT_EQ(header_count(report, "matched"), 50);
  EXPECT_EQ(fake_ms, 1000) << "the wait ended when the link closed";
}

// Time limits on the fake clock: every answer comes its delay after its request.
TEST_F(ChannelHistoryScripted, TimeLimits) {
  struct Row {
    const char* label;
    int64_t count;  // messages from id 1001 on
    int64_t page_delay_ms;
    int64_t search_delay_ms;
    const char* query;
    std::size_t pages;
    bool searched;
    int64_t matched;
  };
  const Row rows[] = {
      {"a page just inside its 3.5 s", 10, 3495, 0, "from:ann", 1, true, 11},
      {"a page at 3.5 s is too late; the search still runs", 10, 3500, 0, "from:ann", 1, true, 1},
      {"a page may start at 8.5 s", 2000, 2125, 0, "nomatch", 5, false, 0},
      {"none after 8.5 s", 2000, 2130, 0, "nomatch", 4, false, 0},
      {"the search starts before 7.5 s", 175, 2495, 0, "from:ann", 3, true, 176},
      {"no search from 7.5 s on", 175, 2500, 0, "from:ann", 3, false, 175},
      {"search results just inside 2.5 s", 10, 0, 2495, "from:ann", 1, true, 11},
      {"search results at 2.5 s are too late", 10, 0, 2500, "from:ann", 1, true, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fake_ms = 0;
    ScriptedChat chat;
    chat.add_messages(1001, row.count);
    chat.search_results = json_array({message_json(9999, "ann", "found")});
    chat.page_delay_ms = row.page_delay_ms;
    chat.search_delay_ms = row.search_delay_ms;
    const std::string report = chat.run(row.query);
    EXPECT_EQ(chat.sent_payloads("get-messages").size(), row.pages);
    EXPECT_EQ(chat.sent_payloads("search-messages").size(), row.searched ? 1u : 0u);
    EXPECT_EQ(header_count(report, "matched"), row.matched);
  }
}

// Over a real link to the fake chat server.

std::optional<std::string> await_event(platform::SioLink& link, std::string_view name) {
  const double end = platform::mono_seconds() + vesk_testing::patience_s;
  std::string got;
  std::string payload;
  while (platform::mono_seconds() < end) {
    // The link comes up over the polls that follow its connect.
    const int status = platform::sio_poll(link);
    if (status == platform::sio_failed || status == platform::sio_closed) return std::nullopt;
    while (platform::sio_take_event(link, got, payload) != platform::sio_no_event) {
      if (got == name) return payload;
    }
    platform::sleep_millis(5);
  }
  return std::nullopt;
}

// The server lists every packet it received as an object with a "text" member.
std::vector<std::string> packets_received(const vesk_testing::NodeServer& server) {
  std::vector<std::string> texts;
  const JsonValue packets =
      platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/packets")).value_or(JsonValue{});
  for (const JsonValue& packet : packets.items) {
    if (const auto text = platform::json_string_member(packet, "text")) texts.push_back(*text);
  }
  return texts;
}

// Only the wall time is set; the monotonic and sleep entries are left null. Message ages are then
// measured against kNow while the waits take real time.
int64_t wall_at_now() { return kNow * 1000000000; }
const platform::ClockSeam kFixedWall = {nullptr, wall_at_now, nullptr};

class ChannelHistoryLive : public ::testing::Test {
 protected:
  // Channel "c" holds four messages, aged 2 hours, 1 hour, 1 minute and 30 seconds. All of them
  // are inside a 24-hour window.
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    const std::string store = json_array({
        message_json(11, "bob", "x1 first", "", 7200),
        message_json(12, "ann", "x1 not bob", "", 3600),
        message_json(13, "bob", "x1 second", R"(,"replyContext":{"username":"ann","content":"hm"})", 60),
        message_json(14, "bob", "in:#other x1", "", 30),
    });
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/script", R"({"messages":{"c":)" + store + "}}"),
              "");
    link = platform::sio_connect(server.url(), R"({"token":"test-token"})", "Origin: " + server.url() + "\r\n");
    ASSERT_TRUE(await_event(link, "session-info"));
    platform::set_clock_seam(&kFixedWall);
    skarvel::take_deferred_events();
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    skarvel::take_deferred_events();
  }
  vesk_testing::NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
  platform::SioLink link;
};

TEST_F(ChannelHistoryLive, PagesSearchesAndReports) {
  struct Row {
    const char* query;
    const char* search_frame;
    const char* report;
  };
  // Both rows expect the same search frame. In the second, the colon word filters the page, so
  // only "in:#other x1" matches there; the search brings back bob's other x1 lines. Lines from
  // search results carry no reply context, so "x1 second" shows no "(re ann: hm)".
  const Row rows[] = {
      {"from:bob x1",
       R"(42["search-messages",{"query":"in:#c from:bob x1","page":1,"sort":"newest","token":"qorvu4"}])",
       "CHANNEL HISTORY (#c, window=last 720h, from=bob, filter=x1, scanned=4 msgs, matched=3, showing=3 "
       "oldest-to-newest UTC):\n"
       "[2025-03-10 10:00] bob: x1 first\n"
       "[2025-03-10 11:59] bob (re ann: hm): x1 second\n"
       "[2025-03-10 11:59] bob: in:#other x1\n"},
      // The word with a colon filters the page but never reaches the server;
      // the search adds bob's other x1 lines of this channel.
      {"from:bob in:#other x1",
       R"(42["search-messages",{"query":"in:#c from:bob x1","page":1,"sort":"newest","token":"qorvu4"}])",
       "CHANNEL HISTORY (#c, window=last 720h, from=bob, filter=in:#other x1, scanned=4 msgs, matched=3, showing=3 "
       "oldest-to-newest UTC):\n"
       "[2025-03-10 10:00] bob: x1 first\n"
       "[2025-03-10 11:59] bob: x1 second\n"
       "[2025-03-10 11:59] bob: in:#other x1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    // Clears the server's packet log, so each row sees only its own frames.
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/reset"), "");
    skarvel::ChannelAdapter adapter(link);
    adapter.channel_code = "c";
    std::string out;
    ASSERT_TRUE(channel_history(adapter, row.query, false, out));
    EXPECT_EQ(out, row.report);
    std::vector<std::string> packets = packets_received(server);
    // Only frames starting with "42" are kept, the Socket.IO event packets; connection and ping
    // packets drop out.
    std::erase_if(packets, [](const std::string& p) { return !p.starts_with("42"); });
    const std::vector<std::string> expected = {R"(42["get-messages",{"code":"c","sort":"created","limit":75}])",
                                               row.search_frame};
    EXPECT_EQ(packets, expected);
    // No frame carries the colon word; it never reaches the server's query.
    for (const std::string& packet : packets) EXPECT_EQ(packet.find("in:#other"), std::string::npos) << packet;
  }
}

// The message in channel d is not the awaited page, so it must end up deferred for the session,
// unchanged.
TEST_F(ChannelHistoryLive, NewMessagePushedDuringTheWaitIsLeftForTheSession) {
  // Sent to the agent before its request, so it arrives while the tool waits.
  ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/new-message",
                                       R"({"channelCode":"d","message":{"id":500,"username":"eve","content":"ping"}})"),
            "");
  skarvel::ChannelAdapter adapter(link);
  adapter.channel_code = "c";
  std::string out;
  ASSERT_TRUE(channel_history(adapter, "24h", false, out));
  EXPECT_NE(out.find("matched=4"), std::string::npos) << out;
  EXPECT_EQ(deferred_events(),
            (std::vector<Event>{
                {"new-message", R"([{"channelCode":"d","message":{"id":500,"username":"eve","content":"ping"}}])"}}));
}

// As in the agent, where the session's idle hook reads the link during every
// wait: the tool's waits then end on the link's frames, and what it reads but
// does not await still reaches the session unchanged.
TEST_F(ChannelHistoryLive, UnderTheSessionsIdleHookTheWaitsEndOnTheLink) {
  // The hook reads the link during each wait, as the session's does; the tool must still defer
  // what that reading delivers.
  platform::set_idle_hook([this] { (void)platform::sio_poll(link); }, [this] { return platform::sio_watch(link); });
  ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/new-message",
                                       R"({"channelCode":"d","message":{"id":501,"username":"eve","content":"hi"}})"),
            "");
  skarvel::ChannelAdapter adapter(link);
  adapter.channel_code = "c";
  std::string out;
  const bool answered = channel_history(adapter, "from:bob x1", false, out);
  // Cleared before the assertions, so a failing one cannot leave the hook on a link the fixture is
  // about to drop.
  platform::set_idle_hook({});
  ASSERT_TRUE(answered);
  EXPECT_NE(out.find("matched=3, showing=3"), std::string::npos) << out;
  EXPECT_EQ(deferred_events(),
            (std::vector<Event>{
                {"new-message", R"([{"channelCode":"d","message":{"id":501,"username":"eve","content":"hi"}}])"}}));
}

}  // namespace
}  // namespace tools
