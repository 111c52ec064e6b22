/*
 * Implements the end-to-end benchmark helpers: it scripts the fake chat server's channels through
 * its control endpoint, injects messages as the speaker, and reads the server's event log to find
 * the send-message frame that replies to each id, so both ends of a latency come from the server's
 * own "at" times. agent_latencies drives one message per channel in turn, waiting first for the
 * agent's own log line and only then polling the event log. A child's processor time is read from
 * /proc, preferring schedstat and falling back to the tick counts in stat.
 */
#include "bench/chat_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/json.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/fake_model.h"

namespace bench_rig {
namespace {

using platform::JsonValue;

// A number may be parsed as an integer or as a floating value, so both are turned into a double; a
// missing member or any other kind gives nothing, so an "at" held as a string counts as no time.
std::optional<double> number_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = platform::json_member(object, name);
  if (value == nullptr) return std::nullopt;
  if (value->kind == platform::JsonKind::integer) return static_cast<double>(value->integer);
  if (value->kind == platform::JsonKind::floating) return value->floating;
  return std::nullopt;
}

// The kernel's own count of nanoseconds on a processor; the tick counts of
// /proc/<pid>/stat only where it is missing.
double cpu_from_schedstat(pid_t pid) {
  // The first field of schedstat is time spent on a processor in nanoseconds, e.g. "1500000000
  // ..." gives 1.5 s; -1 marks an unreadable file or a first token that is not a number, which
  // makes cpu_seconds fall back to stat.
  const std::optional<std::string> text = platform::read_file("/proc/" + std::to_string(pid) + "/schedstat");
  if (!text) return -1;
  std::istringstream in(*text);
  double nanos = -1;
  if (!(in >> nanos)) return -1;
  return nanos / 1e9;
}

// Sums fields 14 and 15, user and system time in clock ticks, and divides by _SC_CLK_TCK.
double cpu_from_stat(pid_t pid) {
  const std::optional<std::string> text = platform::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return -1;
  // The name in parentheses may hold blanks; the fields count from after it.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(text->substr(close + 1));
  std::string field;
  double ticks = 0;
  // Counting starts at 3 because the text after the last ')' begins with field 3; the loop stops
  // after field 15 or when the text runs out, and missing fields add nothing. Example: 250 and 50
  // ticks at 100 ticks per second give 3.0 s.
  for (int number = 3; number <= 15 && in >> field; ++number) {
    if (number == 14 || number == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// Fetches the whole event log on every call and scans it in order; the first send-message event
// whose first argument has replyTo equal to `id` gives that event's "at". A log that does not
// parse, or no match, gives nothing.
std::optional<double> reply_time(const vesk_testing::NodeServer& server, int64_t id) {
  const std::optional<JsonValue> events =
      platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/events"));
  if (!events) return std::nullopt;
  for (const JsonValue& event : events->items) {
    if (platform::json_string_member(event, "event").value_or("") != "send-message") continue;
    const JsonValue* args = platform::json_member(event, "args");
    if (args == nullptr || args->items.empty()) continue;
    // A missing replyTo reads as -1, so such an event matches only an id of -1.
    if (platform::json_int_member(args->items[0], "replyTo").value_or(-1) == id) return number_member(event, "at");
  }
  return std::nullopt;
}

std::optional<double> await_reply_time(const vesk_testing::NodeServer& server, int64_t id,
                                       const std::function<void()>& pause) {
  // With the 20 ms pause that agent_latencies passes, 100 tries wait about two seconds before
  // giving up.
  for (int tries = 0; tries < 100; ++tries) {
    if (const std::optional<double> at = reply_time(server, id)) return at;
    pause();
  }
  return std::nullopt;
}

// Example: a count of 2 gives {"channels":[{"code":"c0"},{"code":"c1"}]}; a count of 0 gives an
// empty list.
std::string channels_script(int count) {
  std::string channels;
  for (int i = 0; i < count; ++i) {
    if (i > 0) channels += ',';
    channels.append(R"({"code":"c)").append(std::to_string(i)).append("\"}");
  }
  return R"({"channels":[)" + channels + "]}";
}

// The checks run in order and stop at the first failure, so `problem` names only the first server
// that is not ready; an empty answer to the script call counts as refused.
ChatServers::ChatServers(int channels) {
  if (!server.ok()) {
    problem = "the fake Raror server did not start";
  } else if (!model.ok() || !model.answer_chats("I am well, thanks.")) {
    problem = "the fake model server did not start";
  } else if (vesk_testing::control_call(server, "POST", "/_control/script", channels_script(channels)).empty()) {
    problem = "the fake Raror server took no script";
  }
}

// Channel, speaker and content go through json_quoted, so any text keeps the body valid JSON; an
// answer that is not JSON or has no numeric "at" gives nothing.
std::optional<double> inject_message(const vesk_testing::NodeServer& server, const std::string& channel,
                                     int64_t id, const std::string& content) {
  const std::optional<JsonValue> answer = platform::json_parse(vesk_testing::control_call(
      server, "POST", "/_control/new-message",
      R"({"channelCode":)" + vesk_testing::json_quoted(channel) + R"(,"message":{"id":)" + std::to_string(id) +
          R"(,"user_id":)" + std::to_string(kSpeakerId) + R"(,"username":)" + vesk_testing::json_quoted(kSpeaker) +
          R"(,"content":)" + vesk_testing::json_quoted(content) + "}}"));
  return answer ? number_member(*answer, "at") : std::nullopt;
}

// The && chain stops at the first step that fails, so a false return may leave a partly made root
// behind.
bool make_ai_root(const std::string& root) {
  const std::optional<std::string> policy =
      platform::read_file(vesk_testing::source_path("zorlan/orlem/policy.tsv"));
  return policy && platform::make_dirs(root + "/vesk/a1") && platform::make_dirs(root + "/zorlan/orlem") &&
         platform::write_file(root + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()) &&
         platform::write_file(root + "/zorlan/orlem/policy.tsv", *policy);
}

// PATH falls back to /usr/bin:/bin when it is unset, so the child can still find its tools.
std::vector<std::string> agent_environment(const std::string& home, const std::string& root,
                                           const std::string& raror_url, const std::string& model_url) {
  const char* path = std::getenv("PATH");
  return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home, "VESK_AI_ROOT=" + root,
          "NEVO_LAZY_LOAD=1", "NEVO_RAROR_URL=" + raror_url, "NEVO_RAROR_TOKEN=test-token",
          "NEVO_HEARTBEAT_S=600", "VESK_GGUF_URL=" + model_url};
}

std::optional<std::vector<double>> agent_latencies(const vesk_testing::NodeServer& server,
                                                   vesk_testing::AgentProcess& agent, int first, int count,
                                                   std::string& why) {
  std::vector<double> latencies_ms;
  // Each message id is 1000 + i, so runs with different `first` never reuse an id; the first
  // failure ends the run, with `why` naming that id.
  for (int i = first; i < first + count; ++i) {
    const int64_t id = 1000 + i;
    const std::string channel = "c" + std::to_string(i);
    const std::optional<double> sent_at = inject_message(server, channel, id, "@nevo how are you?");
    if (!sent_at) {
      why = "the server did not say when it sent message " + std::to_string(id);
      return std::nullopt;
    }
    // The agent's own line, so the server is not asked while it measures.
    if (!agent.wait_for_text(std::string("replied to ") + kSpeaker + " in #" + channel + " ", 60)) {
      why = "no reply to message " + std::to_string(id);
      return std::nullopt;
    }
    // The condition never holds, so each pause just lets 20 ms pass.
    const std::optional<double> replied_at =
        await_reply_time(server, id, [&agent] { agent.wait_for([] { return false; }, 0.02); });
    if (!replied_at) {
      why = "the server saw no reply to message " + std::to_string(id);
      return std::nullopt;
    }
    // Both times come from the server's clock, so the two processes' clocks need not agree; e.g.
    // sent at 5000.0 and replied at 5180.5 give 180.5 ms.
    latencies_ms.push_back(*replied_at - *sent_at);
    // The server echoes the reply back; the agent takes it in before the
    // next message comes, so no message waits behind another's echo.
    agent.wait_for([] { return false; }, 0.01);
  }
  return latencies_ms;
}

double cpu_seconds(pid_t pid) {
  const double from_schedstat = cpu_from_schedstat(pid);
  return from_schedstat >= 0 ? from_schedstat : cpu_from_stat(pid);
}

// Taking the vector by value leaves the caller's order alone; an empty list gives 0, and an even
// count averages the middle two, e.g. {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench_rig
