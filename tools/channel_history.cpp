#include "tools/channel_history.h"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "env/base/persona_name.h"
#include "env/base/pieces.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "platform/socketio_client.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/message_render.h"
#include "skarvel/session/speaker_name.h"
#include "tools/history_lines.h"
#include "tools/history_query.h"

namespace tools {

namespace {

using platform::JsonKind;
using platform::JsonValue;

constexpr int kMaxPages = 15;
constexpr int kPageLimit = 75;
constexpr double kPagingWindowS = 8.5;  // from the call's start
constexpr double kPageWaitS = 3.5;      // from each page request
constexpr double kSearchStartS = 7.5;   // from the call's start
constexpr double kSearchWaitS = 2.5;    // from the search request
// A shorter page is the channel's oldest one.
constexpr std::size_t kShortPage = 40;
constexpr std::size_t kPagingLines = 220;
constexpr std::size_t kMaxLines = 250;
constexpr int kPollsPerRound = 8;
constexpr int64_t kIdleSleepMs = 5;
constexpr std::size_t kTextBytes = 277;
constexpr std::size_t kReplyBytes = 55;
constexpr std::size_t kReportBytes = 4100;
constexpr std::size_t kStampBytes = 16;

struct Collected {
  std::vector<std::string> lines;  // newest first
  std::unordered_set<int64_t> ids;
  int64_t scanned = 0;
  bool full() const { return lines.size() >= kMaxLines; }
};

// A message is inside the window unless its time is known and earlier.
bool before_cutoff(int64_t time, int64_t cutoff) { return time > 0 && time < cutoff; }

int64_t message_time(const std::optional<std::string>& created_at) {
  return created_at ? parse_iso_time(*created_at) : 0;
}

// Names come from other people's accounts; a control byte in one must not break
// the report into forged lines.
void append_name(std::string_view name, std::string& line) { line += base::log_safe(name); }

// "[YYYY-MM-DD HH:MM] " and the author.
std::string line_head(const std::optional<std::string>& created_at, std::string_view name) {
  std::string line;
  if (created_at && created_at->size() >= kStampBytes) {
    line += '[';
    line.append(*created_at, 0, 10);
    line += ' ';
    line.append(*created_at, 11, 5);
    line += "] ";
  }
  append_name(name, line);
  return line;
}

std::string author_of(const JsonValue& message) {
  std::optional<std::string> name = platform::json_string_member(message, "username");
  return name && !name->empty() ? std::move(*name) : std::string("user");
}

bool listed_peer(std::string_view peers, std::string_view name) {
  return base::any_piece(peers, ',', [&](std::string_view peer) { return base::equals_ci(base::trim_blanks(peer), name); });
}

// The name a line shows for the author of `message` (a message or its reply
// context), as the chat session names them: the agent's own by its id alone,
// so a message without one is never the agent's.
std::string shown_name(const JsonValue& message, const std::string& name, const HistoryAuthors& authors) {
  const std::optional<int64_t> id = platform::json_int_member(message, "user_id");
  const JsonValue* bot = platform::json_member_of(message, "bot", JsonKind::boolean);
  const bool peer = bot != nullptr && bot->boolean && listed_peer(authors.peers, name);
  return skarvel::speaker_name(name, id, authors.self_id, authors.agent, peer);
}

// The first argument of an event's argument array, when it is an object.
std::optional<JsonValue> first_object_argument(std::string_view payload) {
  std::optional<JsonValue> root = platform::json_parse(payload);
  if (!root || root->kind != JsonKind::array || root->items.empty()) return std::nullopt;
  if (root->items[0].kind != JsonKind::object) return std::nullopt;
  return std::move(root->items[0]);
}

// Waits for the first `event` whose argument `accepts` takes, until `limit_s`
// after `asked_at`. Everything else read meanwhile is deferred as it came;
// events still pending behind the answer stay in the link.
template <typename Accepts>
std::optional<JsonValue> await_answer(HistoryLink& link, std::string_view event, double asked_at, double limit_s,
                                      Accepts accepts) {
  std::string name;
  std::string payload;
  for (;;) {
    if (platform::mono_seconds() - asked_at >= limit_s) return std::nullopt;
    for (int poll = 0; poll < kPollsPerRound; ++poll) {
      if (platform::sio_lost(link.poll())) return std::nullopt;
    }
    while (link.take_event(name, payload)) {
      if (name == event) {
        std::optional<JsonValue> argument = first_object_argument(payload);
        if (argument && accepts(*argument)) return argument;
      }
      skarvel::defer_event(name, payload);
    }
    if (link.wait) link.wait(kIdleSleepMs);
    else platform::sleep_millis(kIdleSleepMs);
  }
}

std::string page_request(std::string_view channel_code, int64_t before_id) {
  std::string payload = "{\"code\":\"";
  base::json_escape_lite(channel_code, payload);
  payload += "\",\"sort\":\"created\",\"limit\":" + std::to_string(kPageLimit);
  if (before_id > 0) payload += ",\"before\":" + std::to_string(before_id);
  payload += '}';
  return payload;
}

// The filter words that may go into the server's query. A word with a colon
// would be read there as a search operator ("in:#other" reaching another
// channel), so those filter the pages only.
std::string searchable_words(std::string_view words) {
  std::string kept;
  std::size_t at = 0;
  for (std::string_view word = next_query_word(words, at); !word.empty(); word = next_query_word(words, at)) {
    if (word.find(':') != std::string_view::npos) continue;
    if (!kept.empty()) kept += ' ';
    kept.append(word);
  }
  return kept;
}

std::string search_request(std::string_view channel_code, std::string_view speaker, std::string_view words) {
  std::string query = "in:#" + std::string(channel_code);
  if (!speaker.empty()) query += " from:" + std::string(speaker);
  if (!words.empty()) query += " " + std::string(words);
  std::string payload = "{\"query\":\"";
  base::json_escape_lite(query, payload);
  payload += "\",\"page\":1,\"sort\":\"newest\",\"token\":\"";
  payload += history_search_token;
  payload += "\"}";
  return payload;
}

struct PageEnd {
  std::size_t elements = 0;
  bool has_id = false;
  int64_t smallest_id = 0;
};

// Walks a page (listed oldest first) from its newest message back.
PageEnd collect_page(const JsonValue& page, const HistoryQuery& query, int64_t cutoff, const HistoryAuthors& authors,
                     Collected& collected, bool& reached_cutoff) {
  PageEnd end;
  const JsonValue* messages = platform::json_member_of(page, "messages", JsonKind::array);
  if (messages == nullptr) return end;
  end.elements = messages->items.size();
  for (auto it = messages->items.rbegin(); it != messages->items.rend(); ++it) {
    const JsonValue& message = *it;
    const std::optional<int64_t> id = platform::json_int_member(message, "id");
    if (!id) continue;
    if (!end.has_id || *id < end.smallest_id) end.smallest_id = *id;
    end.has_id = true;

    std::string text;
    std::string controls;  // the buttons are no part of the report
    skarvel::message_to_text(message, *id, text, &controls);
    if (base::trim_blanks(text).empty() || collected.ids.contains(*id)) continue;
    ++collected.scanned;
    const std::optional<std::string> created_at = platform::json_string_member(message, "created_at");
    if (before_cutoff(message_time(created_at), cutoff)) {
      reached_cutoff = true;
      continue;
    }
    const std::string name = author_of(message);
    std::optional<std::string> reply_text;
    std::optional<std::string> reply_name;
    std::string reply_shown;
    if (const JsonValue* reply = platform::json_member_of(message, "replyContext", JsonKind::object)) {
      reply_text = platform::json_string_member(*reply, "content");
      reply_name = platform::json_string_member(*reply, "username");
      if (reply_name) reply_shown = shown_name(*reply, *reply_name, authors);
    }
    if (!query.speaker.empty() && !base::contains_folded(name, query.speaker)) continue;
    // A message that answers a matching message is kept with it.
    const bool matches = matches_query_words(text, name, query.words) ||
                         (reply_text && matches_query_words(*reply_text, reply_name.value_or(""), query.words));
    if (!matches || collected.full()) continue;

    collected.ids.insert(*id);
    std::string line = line_head(created_at, shown_name(message, name, authors));
    if (reply_text && !base::trim_blanks(*reply_text).empty()) {
      line += " (re ";
      if (reply_name && !reply_name->empty()) {
        append_name(reply_shown, line);
        line += ": ";
      }
      clip_history_text(*reply_text, kReplyBytes, line);
      line += ')';
    }
    line += ": ";
    clip_history_text(text, kTextBytes, line);
    collected.lines.push_back(std::move(line));
  }
  return end;
}

// Search results come newest first. The server applied the query, so only the
// window and the channel are checked here.
void collect_results(const JsonValue& answer, std::string_view channel_code, int64_t cutoff,
                     const HistoryAuthors& authors, Collected& collected) {
  const JsonValue* results = platform::json_member_of(answer, "results", JsonKind::array);
  if (results == nullptr) return;
  for (const JsonValue& result : results->items) {
    const std::optional<int64_t> id = platform::json_int_member(result, "id");
    const std::optional<std::string> content = platform::json_string_member(result, "content");
    if (!id || !content || base::trim_blanks(*content).empty()) continue;
    // The bot sees every channel it is in; a result of another one is not this
    // channel's history.
    const JsonValue* code = platform::json_member(result, "channelCode");
    if (code != nullptr && !(code->kind == JsonKind::string && code->text == channel_code)) continue;
    const std::optional<std::string> created_at = platform::json_string_member(result, "created_at");
    if (before_cutoff(message_time(created_at), cutoff)) continue;
    if (collected.ids.contains(*id) || collected.full()) continue;
    collected.ids.insert(*id);
    std::string line = line_head(created_at, shown_name(result, author_of(result), authors));
    line += ": ";
    clip_history_text(*content, kTextBytes, line);
    collected.lines.push_back(std::move(line));
  }
}

void append_report(std::string_view channel_code, const HistoryQuery& query, const Collected& collected,
                   std::string& out) {
  // The newest lines that fit the budget, shown oldest first.
  std::size_t shown = 0;
  std::size_t bytes = 0;
  while (shown < collected.lines.size() && bytes + collected.lines[shown].size() + 1 <= kReportBytes) {
    bytes += collected.lines[shown].size() + 1;
    ++shown;
  }
  out += "CHANNEL HISTORY (#";
  out += channel_code;
  out += ", window=last " + std::to_string(query.hours) + "h";
  if (!query.speaker.empty()) out += ", from=" + query.speaker;
  if (!query.words.empty()) out += ", filter=" + query.words;
  out += ", scanned=" + std::to_string(collected.scanned) + " msgs, matched=" + std::to_string(collected.lines.size()) +
         ", showing=" + std::to_string(shown) + " oldest-to-newest UTC):\n";
  if (shown == 0) {
    out += "(no messages matched in this channel within that window)\n";
    return;
  }
  for (std::size_t i = shown; i-- > 0;) {
    out += collected.lines[i];
    out += '\n';
  }
}

}  // namespace

bool channel_history_over(HistoryLink& link, std::string_view channel_code, std::string_view query_text,
                          bool from_message, std::string& out, const HistoryAuthors& authors) {
  if (channel_code.empty()) return false;
  const HistoryQuery query = parse_history_query(query_text, from_message);
  const int64_t cutoff = platform::wall_unix_seconds() - query.hours * 3600;
  Collected collected;
  bool reached_cutoff = false;
  const double start = platform::mono_seconds();

  const auto for_this_channel = [&](const JsonValue& page) {
    return platform::json_string_member(page, "channelCode") == channel_code;
  };
  int64_t before_id = 0;
  for (int page = 0; page < kMaxPages; ++page) {
    if (platform::mono_seconds() - start > kPagingWindowS) break;
    if (!link.emit("get-messages", page_request(channel_code, before_id))) break;
    const std::optional<JsonValue> answer =
        await_answer(link, "message-history", platform::mono_seconds(), kPageWaitS, for_this_channel);
    if (!answer) break;
    const PageEnd end = collect_page(*answer, query, cutoff, authors, collected, reached_cutoff);
    if (end.elements < kShortPage || !end.has_id || end.smallest_id <= 1 || reached_cutoff ||
        collected.lines.size() >= kPagingLines) {
      break;
    }
    before_id = end.smallest_id;
  }

  const std::string search_words = searchable_words(query.words);
  if (!reached_cutoff && (search_words.size() >= 2 || !query.speaker.empty()) &&
      platform::mono_seconds() - start < kSearchStartS &&
      link.emit("search-messages", search_request(channel_code, query.speaker, search_words))) {
    const auto with_our_token = [](const JsonValue& results) {
      return platform::json_string_member(results, "token") == history_search_token;
    };
    if (const std::optional<JsonValue> answer =
            await_answer(link, "search-results", platform::mono_seconds(), kSearchWaitS, with_our_token)) {
      collect_results(*answer, channel_code, cutoff, authors, collected);
    }
  }

  append_report(channel_code, query, collected, out);
  return true;
}

bool channel_history(skarvel::ChannelAdapter& adapter, std::string_view query_text, bool from_message,
                     std::string& out) {
  platform::SioLink& sio = adapter.link;
  HistoryLink link{
      [&sio](std::string_view event, std::string_view payload) { return platform::sio_emit(sio, event, payload); },
      [&sio] { return platform::sio_poll(sio); },
      [&sio](std::string& name, std::string& payload) {
        return platform::sio_take_event(sio, name, payload) != platform::sio_no_event;
      },
      // In poll on the link's socket: the page is read the moment it comes.
      [&sio](int64_t millis) { (void)platform::sio_wait(sio, millis); },
  };
  const std::string peers = platform::env_lookup("NEVO_PEERS").value_or("");
  const HistoryAuthors authors{adapter.self_id, {base::current_persona_name(), adapter.self_username}, peers};
  return channel_history_over(link, adapter.channel_code, query_text, from_message, out, authors);
}

}  // namespace tools
