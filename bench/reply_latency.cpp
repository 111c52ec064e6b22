// How long the agent takes from a chat message to its reply, by the chat
// server's own clock: the fake Raror server notes when it emits an injected
// message and when the agent's send-message frame comes in. The agent is the
// built program with the lazy start, its model the fake model server, which
// answers every call at once: what is measured is the agent's own work,
// waking for the frame, intake, the reply turn with its model round trips on
// loopback, the review and delivery.
//
//   build/bench/reply_latency [messages [program]]
//
// 50 messages by default, to build/bin/skarvel of this build (a sanitizer
// build is several times slower than a release build of the same code).
//
// Each message goes to a channel of its own (a reply the same as the last one
// in a channel is not sent again), one at a time: the next is injected once
// the reply to the last has come.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace {

using platform::JsonValue;

std::optional<double> number_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = platform::json_member(object, name);
  if (value == nullptr) return std::nullopt;
  if (value->kind == platform::JsonKind::integer) return static_cast<double>(value->integer);
  if (value->kind == platform::JsonKind::floating) return value->floating;
  return std::nullopt;
}

// The server's time of the send-message frame that replies to `id`.
std::optional<double> reply_time(const vesk_testing::NodeServer& server, int64_t id) {
  const std::optional<JsonValue> events =
      platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/events"));
  if (!events) return std::nullopt;
  for (const JsonValue& event : events->items) {
    if (platform::json_string_member(event, "event").value_or("") != "send-message") continue;
    const JsonValue* args = platform::json_member(event, "args");
    if (args == nullptr || args->items.empty()) continue;
    if (platform::json_int_member(args->items[0], "replyTo").value_or(-1) == id) return number_member(event, "at");
  }
  return std::nullopt;
}

int fail(const std::string& why, const vesk_testing::AgentProcess* agent = nullptr) {
  std::fprintf(stderr, "reply_latency: %s\n", why.c_str());
  if (agent != nullptr) std::fprintf(stderr, "agent output:\n%s%s", agent->out.c_str(), agent->err.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  // Absolute: the agent runs in a folder of its own.
  const std::string program =
      argc > 2 ? std::filesystem::absolute(argv[2]).string() : std::string(VESK_BINARY_DIR) + "/bin/skarvel";

  std::string channels;
  for (int i = 0; i < count; ++i) {
    if (i > 0) channels += ',';
    channels.append(R"({"code":"c)").append(std::to_string(i)).append("\"}");
  }
  vesk_testing::NodeServer server(vesk_testing::source_path("testing/fake_raror.js"));
  if (!server.ok()) return fail("the fake Raror server did not start");
  vesk_testing::FakeModel model;
  if (!model.ok() || !model.answer_chats("I am well, thanks.")) return fail("the fake model server did not start");
  if (vesk_testing::control_call(server, "POST", "/_control/script", R"({"channels":[)" + channels + "]}").empty())
    return fail("the fake Raror server took no script");

  platform::TempDir home{"latency-home"};
  platform::TempDir root{"latency-root"};
  platform::TempDir work{"latency-work"};
  if (!platform::make_dirs(root.path + "/vesk/a1") ||
      !platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()))
    return fail("cannot prepare the AI root");
  const char* path = std::getenv("PATH");
  vesk_testing::AgentProcess agent(
      program,
      {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.path, "VESK_AI_ROOT=" + root.path,
       "NEVO_LAZY_LOAD=1", "NEVO_RAROR_URL=" + server.url(), "NEVO_RAROR_TOKEN=test-token", "NEVO_HEARTBEAT_S=600",
       "VESK_GGUF_URL=" + model.url()},
      work.path);
  if (!agent.wait_for_text("heartbeat: first beat over", 30)) return fail("the agent did not come up", &agent);

  std::vector<double> latencies_ms;
  for (int i = 0; i < count; ++i) {
    const int64_t id = 1000 + i;
    const std::string channel = "c" + std::to_string(i);
    const std::optional<JsonValue> answer = platform::json_parse(vesk_testing::control_call(
        server, "POST", "/_control/new-message",
        R"({"channelCode":")" + channel + R"(","message":{"id":)" + std::to_string(id) +
            R"(,"user_id":2,"username":"sam","content":"@nevo how are you?"}})"));
    const std::optional<double> sent_at = answer ? number_member(*answer, "at") : std::nullopt;
    if (!sent_at) return fail("the server did not say when it sent message " + std::to_string(id));
    // The agent's own line, so the server is not asked while it measures.
    if (!agent.wait_for_text("replied to sam in #" + channel + " ", 30))
      return fail("no reply to message " + std::to_string(id), &agent);
    std::optional<double> replied_at;
    for (int tries = 0; tries < 100 && !replied_at; ++tries) {
      replied_at = reply_time(server, id);
      if (!replied_at) agent.wait_for([] { return false; }, 0.02);
    }
    if (!replied_at) return fail("the server saw no reply to message " + std::to_string(id), &agent);
    latencies_ms.push_back(*replied_at - *sent_at);
    // The server echoes the reply back; the agent takes it in before the
    // next message comes, so no message waits behind another's echo.
    agent.wait_for([] { return false; }, 0.01);
  }
  agent.stop();

  std::vector<double> sorted = latencies_ms;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("reply latency over %zu messages, by the server's clock: median %.3f ms, max %.3f ms\n", n, median,
              sorted.back());
  return 0;
}
