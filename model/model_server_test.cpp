#include "model/model_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/chat_client.h"
#include "model/prefix_slot.h"
#include "model/raw_completion.h"
#include "model/tool_schemas.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "testing/fake_model.h"

namespace model {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;
using vesk_testing::ScopedEnv;

// The prefix slot of the bot Nevo on the port 8807, the one a restart leaves
// without a slot on a server of fewer slots.
constexpr int64_t kPrefixSlot = 1;
// An older build holds a request for a slot it does not have for as long as
// the client waits: the tests' own short limit makes such a request fail at
// once instead.
const std::string kOlderBuild = R"("wrap_slots":false,"unserved_ms":1500)";

std::size_t warm_ups(const FakeModel& server) {
  std::size_t count = 0;
  for (const ModelRequest& request : server.requests_to("/completion"))
    if (request.body.find(R"("n_predict":0,)") != std::string::npos) ++count;
  return count;
}

// One older build with its connections kept, as the agent keeps them (the
// test's own calls to the server ride on them too, so that no control call
// opens a connection between a restart and the turn after it), and a turn's
// requests to it: the chat path's calls of every kind, the prefix's
// preparation on slot 1, and a raw completion on the prepared slot.
class OlderBuildServer {
 public:
  explicit OlderBuildServer(int64_t slots) {
    ok_ = server.ok() && server.script("{\"total_slots\":" + std::to_string(slots) + "," + kOlderBuild + "}");
    platform::http_keep_connections_to(server.url());
  }
  bool ok() const { return ok_ && !home.path.empty(); }

  bool chat_calls() {
    std::string out;
    bool answered = llm_chat_call(server.chat_url(), "S", "U", out, "", "0.6");
    answered = env_chat_call(server.chat_url(), "S", "U", out, "", "0.4", "") && answered;
    return chat_request_response(server.chat_url(), "S", "U", "0.2", true, 64).status == 200 && answered;
  }
  bool prepare(PrefixSlot& slot, const std::string& system) {
    slot = PrefixSlot{};
    return prepare_prefix_slot(slot, server.url(), kPrefixSlot, "Nevo", "chat", system, tool_schemas(false));
  }
  static bool complete(PrefixSlot& slot) {
    slot.prompt = slot.prefix_text + "hi" + slot.generation_tail;
    std::string out;
    return completion_call(slot, out, "", "0.6");
  }

  FakeModel server;
  platform::TempDir home{"model-home"};
  ScopedEnv home_env{"HOME", home.path.c_str()};
  ScopedEnv tex_file{"NEVO_TEX_FILE", nullptr};

 private:
  bool ok_ = false;
};

struct Restart {
  int64_t from;
  int64_t to;
};
const Restart kRestarts[] = {{4, 3}, {4, 2}, {3, 2}, {4, 1}};

// The server comes back with fewer slots between two turns. The next turn's
// requests name no slot at or past the new count, whichever of them comes
// first: the count is taken anew once, and a prefix that stayed the same is
// restored from the file the server kept.
void expect_the_turn_after_a_restart_served(bool prefix_changed) {
  for (const Restart& restart : kRestarts) {
    for (bool chat_first : {true, false}) {
      SCOPED_TRACE(std::to_string(restart.from) + " slots to " + std::to_string(restart.to) +
                   (chat_first ? ", a chat call first" : ", the preparation first"));
      OlderBuildServer older(restart.from);
      ASSERT_TRUE(older.ok());
      testing::internal::CaptureStdout();
      PrefixSlot slot;
      EXPECT_TRUE(older.prepare(slot, "You are Nevo."));
      EXPECT_TRUE(OlderBuildServer::complete(slot));
      EXPECT_TRUE(older.chat_calls());
      ASSERT_TRUE(older.server.forget_requests());
      ASSERT_TRUE(older.server.restart("{\"total_slots\":" + std::to_string(restart.to) + "}"));

      const std::string system = prefix_changed ? "You are Nevo, who learned a fact." : "You are Nevo.";
      bool answered = !chat_first || older.chat_calls();
      answered = older.prepare(slot, system) && answered;
      answered = OlderBuildServer::complete(slot) && answered;
      answered = older.chat_calls() && answered;
      testing::internal::GetCapturedStdout();

      EXPECT_TRUE(answered);
      EXPECT_EQ(older.server.unserved(), 0);
      for (int64_t named : older.server.named_slots()) EXPECT_LT(named, restart.to);
      EXPECT_EQ(older.server.requests_to("/props").size(), 1u) << "counted anew, once";
      const int64_t prefix_slot = kPrefixSlot < restart.to ? kPrefixSlot : 0;
      EXPECT_EQ(slot.slot_id, prefix_slot);
      EXPECT_EQ(warm_ups(older.server), prefix_changed ? 1u : 0u);
      const std::string action = prefix_changed ? "save" : "restore";
      EXPECT_EQ(older.server.requests_to("/slots/" + std::to_string(prefix_slot)).size(), 1u) << action;
    }
  }
}

TEST(ARestartedOlderBuild, AnswersTheTurnAfterWithThePrefixKept) { expect_the_turn_after_a_restart_served(false); }

TEST(ARestartedOlderBuild, AnswersTheTurnAfterWithThePrefixChanged) { expect_the_turn_after_a_restart_served(true); }

// The server comes back with fewer slots while a turn is under way, after
// its preparation: the turn's raw completion and chat calls still go to
// slots it has.
TEST(ARestartedOlderBuild, AnswersTheRestOfATurnItWasRestartedIn) {
  for (const Restart& restart : kRestarts) {
    SCOPED_TRACE(std::to_string(restart.from) + " slots to " + std::to_string(restart.to));
    OlderBuildServer older(restart.from);
    ASSERT_TRUE(older.ok());
    testing::internal::CaptureStdout();
    PrefixSlot slot;
    EXPECT_TRUE(older.prepare(slot, "You are Nevo."));
    EXPECT_TRUE(older.chat_calls());
    ASSERT_TRUE(older.server.forget_requests());
    ASSERT_TRUE(older.server.restart("{\"total_slots\":" + std::to_string(restart.to) + "}"));
    const bool answered = OlderBuildServer::complete(slot);
    const bool chatted = older.chat_calls();
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(answered);
    EXPECT_TRUE(chatted);
    EXPECT_EQ(older.server.unserved(), 0);
    for (int64_t named : older.server.named_slots()) EXPECT_LT(named, restart.to);
  }
}

// An older build of one slot whose /props fails: the count it cannot give
// counts as one slot for the prefix too, told in one line naming /props, and
// /props is asked again the next time.
TEST(PropsWithoutACount, AOneSlotOlderBuildHasItsPrefixWarmedAndRestoredOnSlotZero) {
  const struct {
    const char* label;
    int status;
    const char* message;
  } rows[] = {
      {"a server error", 500, "boom"},
      {"no such route", 404, "File Not Found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    OlderBuildServer older(1);
    ASSERT_TRUE(older.ok());
    const std::string status = std::to_string(row.status);
    ASSERT_TRUE(older.server.route(R"({"method":"GET","path":"/props","status":)" + status +
                                   R"(,"body":"{\"error\":{\"code\":)" + status + R"(,\"message\":\")" +
                                   row.message + R"(\"}}"})"));
    testing::internal::CaptureStdout();
    PrefixSlot first;
    const bool warmed = older.prepare(first, "You are Nevo.");
    PrefixSlot second;
    const bool restored = older.prepare(second, "You are Nevo.");
    const bool answered = OlderBuildServer::complete(second) && older.chat_calls();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(warmed);
    EXPECT_TRUE(restored);
    EXPECT_TRUE(answered);
    EXPECT_EQ(older.server.unserved(), 0);
    for (int64_t named : older.server.named_slots()) EXPECT_EQ(named, 0);
    EXPECT_EQ(warm_ups(older.server), 1u);
    EXPECT_EQ(older.server.requests_to("/slots/0").size(), 2u) << "a save, then a restore";
    EXPECT_GE(older.server.requests_to("/props").size(), 2u) << "asked again";
    const std::string line = "model server " + older.server.url() + "/props gave no slot count (" + status +
                             "): " + row.message + "; counting one slot until it gives one\n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(printed.find(line, printed.find(line) + 1), std::string::npos) << "told once: " << printed;
  }
}

// A server that cannot be reached is told in one line naming it and why,
// however many requests find it down, and told again only once it has
// answered in between.
TEST(AServerThatIsDown, IsToldInOneLineUntilItAnswersAgain) {
  platform::TempDir home("model-home");
  ScopedEnv home_env("HOME", home.path.c_str());
  std::optional<FakeModel> server;
  server.emplace();
  ASSERT_TRUE(server->ok());
  const std::string port = std::to_string(server->server.port);
  const std::string base = server->url();
  const std::string chat_url = server->chat_url();
  server.reset();  // down; it comes up again on the same port

  const auto every_request = [&] {
    std::string out;
    bool answered = llm_chat_call(chat_url, "S", "U", out, "", "0.6");
    answered = env_chat_call(chat_url, "S", "U", out, "", "0.4", "") && answered;
    answered = chat_request_response(chat_url, "S", "U", "0.2", true, 64).status == 200 && answered;
    PrefixSlot slot;
    const std::string tools = tool_schemas(false);
    answered = prepare_prefix_slot(slot, base, kPrefixSlot, "Nevo", "chat", "You are Nevo.", tools) && answered;
    slot.prompt = slot.prefix_text + "hi" + slot.generation_tail;
    return completion_call(slot, out, "", "0.6") && answered;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("down, round " + std::to_string(round + 1));
    testing::internal::CaptureStdout();
    const bool first = every_request();
    const bool second = every_request();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(first || second);
    const std::string told = "model server " + base + " did not answer: ";
    EXPECT_EQ(printed.rfind(told, 0), 0u) << printed;
    EXPECT_NE(printed.find("Couldn't connect to server"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line: " << printed;

    server.emplace(std::vector<std::string>{"--port", port});
    ASSERT_TRUE(server->ok()) << "port " << port << " was taken meanwhile";
    testing::internal::CaptureStdout();
    const bool up = every_request();
    const std::string printed_up = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(up);
    EXPECT_EQ(printed_up.find("did not answer"), std::string::npos) << printed_up;
    server.reset();
  }
}

// What the advice of a line asks for: a -c and -np on the same model, or a
// model trained for more with its -c and -np; none when the line advises
// nothing.
struct AskedChange {
  bool none_can = false;      // the line says that no -c can hold it
  int64_t trained = 0;        // the model it asks for instead (0: the same)
  int64_t context = 0;        // the -c it names
  int64_t slots = 0;          // the -np it names
};

int64_t number_after(const std::string& line, const std::string& key) {
  const std::size_t at = line.rfind(key);
  return at == std::string::npos ? 0 : std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
}

AskedChange asked_change(const std::string& line) {
  AskedChange asked;
  asked.none_can = line.find("no -c can hold") != std::string::npos;
  if (asked.none_can) asked.trained = number_after(line, "use a model trained for at least ");
  else asked.trained = number_after(line, "on a model trained for at least ");
  asked.context = number_after(line, "-c ");
  asked.slots = number_after(line, "-np ");
  return asked;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The lines of printed that speak of the server's limits.
std::vector<std::string> limit_lines(const std::string& printed) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < printed.size()) {
    const std::size_t end = printed.find('\n', from);
    const std::string line = printed.substr(from, end - from);
    from = end == std::string::npos ? printed.size() : end + 1;
    if (line.find("model server") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// What the stand-in is started as, as llama-server would be: the model's
// trained context, -c and -np.
struct ServerStart {
  int64_t trained;
  int64_t context;
  int64_t slots;
  std::string script() const {
    return "{\"n_ctx_train\":" + std::to_string(trained) + ",\"context\":" + std::to_string(context) +
           ",\"total_slots\":" + std::to_string(slots) + "}";
  }
};

// A persona prompt of about 5,400 tokens (the stand-in counts four bytes a
// token), as the agent's is with its tool list, and a message of about 9,000.
const std::string kPersona = "You are Nevo. " + std::string(15500, 'p');
const std::string kLongMessage(36000, 'm');
// A short message whose answer runs on.
const std::string kAskForAll = "Tell me all of it.";
// What the agent asks of a completion at most, and enough rounds of it to
// fill the largest slot of the table.
constexpr std::size_t kAnswerLimitTokens = 1536;
constexpr int kFillRounds = 64;

// Every line that the agent prints about the server's slots and context, on
// servers started as people start llama-server (models trained for 4,096,
// 8,192 and 65,536 tokens, -np 1 and 3, -c below, at and above the trained
// context; one build whose /v1/models gives no trained context): each names a
// change after which the refused prefix or prompt fits, or says that no -c
// can make it fit, and then the model it asks for makes it fit. The prefix
// was saved on a large server before, so its restore is tried first; a raw
// completion's answer fills what its slot has left, and the prompt that
// follows it is refused.
TEST(ServerLimits, EveryLineAdvisesAChangeThatFitsOrSaysThatNoneCan) {
  platform::TempDir home("model-home");
  ScopedEnv home_env("HOME", home.path.c_str());
  ScopedEnv tex_file("NEVO_TEX_FILE", nullptr);
  const std::string tools = tool_schemas(false);
  const char* const kNoTrainedContext = R"({"method":"GET","path":"/v1/models","status":404,"body":"{}"})";
  struct Row {
    const char* label;
    ServerStart start;
    std::vector<std::string> told;  // what the row's lines hold, one text each, in order
    const char* route = "";
  };
  const std::string refused = "cannot hold the persona prompt";
  const std::string no_room = "too little room for a turn";
  const std::string no_c = "no -c can hold";
  const std::string few_slots = "leaves none apart for the cached prefix";
  const std::string prompt_refused = "/v1/chat/completions refused the request (400)";
  const std::string completion_refused = "/completion refused the request (400)";
  const std::string chat_cut = "/v1/chat/completions cut a reply where its slot was full";
  const std::string completion_cut = "/completion cut a reply where its slot was full";
  const Row rows[] = {
      {"trained 4096, -c 2048 -np 1", {4096, 2048, 1}, {few_slots, refused, no_c, prompt_refused, no_c}},
      {"trained 4096, -c 4096 -np 1", {4096, 4096, 1}, {few_slots, refused, no_c, prompt_refused, no_c}},
      {"trained 4096, -c 36864 -np 1", {4096, 36864, 1}, {few_slots, refused, no_c, prompt_refused, no_c}},
      {"trained 4096, -c 2048 -np 3", {4096, 2048, 3}, {refused, no_c, prompt_refused, no_c}},
      {"trained 4096, -c 4096 -np 3", {4096, 4096, 3}, {refused, no_c, prompt_refused, no_c}},
      {"trained 4096, the README's -c 36864 -np 3", {4096, 36864, 3}, {refused, no_c, prompt_refused, no_c}},
      {"trained 8192, -c 6144 -np 1", {8192, 6144, 1}, {few_slots, no_room, no_c, prompt_refused, no_c}},
      {"trained 8192, -c 8192 -np 1", {8192, 8192, 1}, {few_slots, no_room, no_c, prompt_refused, no_c}},
      {"trained 8192, -c 49152 -np 1", {8192, 49152, 1}, {few_slots, no_room, no_c, prompt_refused, no_c}},
      {"trained 8192, -c 6144 -np 3", {8192, 6144, 3}, {refused, no_c, prompt_refused, no_c}},
      {"trained 8192, -c 8192 -np 3", {8192, 8192, 3}, {refused, no_c, prompt_refused, no_c}},
      {"trained 8192, the README's -c 36864 -np 3", {8192, 36864, 3}, {no_room, no_c, prompt_refused, no_c}},
      {"trained 65536, -c 8192 -np 1", {65536, 8192, 1},
       {few_slots, "-np 3 and -c 36864", no_room, "-c 36864 for -np 3", prompt_refused}},
      {"trained 65536, -c 12288 -np 1", {65536, 12288, 1}, {few_slots}},
      {"trained 65536, -c 65536 -np 1", {65536, 65536, 1}, {few_slots}},
      {"trained 65536, -c 98304 -np 1", {65536, 98304, 1}, {few_slots}},
      {"trained 65536, -c 12288 -np 3", {65536, 12288, 3}, {refused, "-c 36864 for -np 3", prompt_refused}},
      {"trained 65536, -c 65536 -np 3", {65536, 65536, 3}, {}},
      {"trained 65536, -c 98304 -np 3", {65536, 98304, 3}, {}},
      {"an older build without the trained context, -c 12288 -np 3", {65536, 12288, 3},
       {refused, "on a model trained for at least 12288 tokens", prompt_refused}, kNoTrainedContext},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeModel server;
    ASSERT_TRUE(server.ok());
    platform::http_keep_connections_to(server.url());
    // The prefix saved on a server of large slots, as before an upgrade.
    ASSERT_TRUE(server.script(R"({"n_ctx_train":131072,"total_slots":3})"));
    clear_slot_count_cache();
    PrefixSlot saved;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(prepare_prefix_slot(saved, server.url(), kPrefixSlot, "Nevo", "chat", kPersona, tools));
    testing::internal::GetCapturedStdout();
    const int64_t persona_tokens = vesk_testing::fake_tokens(saved.prefix_text);
    ASSERT_GT(persona_tokens, 5300);

    const auto restart = [&](const ServerStart& start) {
      ASSERT_TRUE(server.restart(start.script()));
      if (*row.route != '\0') {
        ASSERT_TRUE(server.route(row.route));
      }
      clear_slot_count_cache();  // a fresh agent: nothing told of this server yet
    };
    // What the row's lines complain of, tried again: true when it fits now,
    // with nothing complained of.
    const auto prefix_fits = [&] {
      PrefixSlot slot;
      testing::internal::CaptureStdout();
      const bool ready = prepare_prefix_slot(slot, server.url(), kPrefixSlot, "Nevo", "chat", kPersona, tools);
      const std::string printed = testing::internal::GetCapturedStdout();
      return ready && limit_lines(printed).empty();
    };
    const auto message_fits = [&] {
      std::string out;
      testing::internal::CaptureStdout();
      const bool answered = llm_chat_call(server.chat_url(), "S", kLongMessage, out, "", "0.6");
      testing::internal::GetCapturedStdout();
      return answered;
    };

    restart(row.start);
    const std::size_t asked_models = server.requests_to("/v1/models").size();
    testing::internal::CaptureStdout();
    PrefixSlot slot;
    const bool ready = prepare_prefix_slot(slot, server.url(), kPrefixSlot, "Nevo", "chat", kPersona, tools);
    std::string printed = testing::internal::GetCapturedStdout();
    // The lines of one moment, the preparation's, name one -c for one -np.
    const std::vector<std::string> prepared = limit_lines(printed);
    for (const std::string& line : prepared) {
      EXPECT_EQ(asked_change(line).context, asked_change(prepared.front()).context) << printed;
      EXPECT_EQ(asked_change(line).slots, asked_change(prepared.front()).slots) << printed;
    }
    testing::internal::CaptureStdout();
    std::string reply;
    (void)llm_chat_call(server.chat_url(), "S", kLongMessage, reply, "", "0.6");
    // A chat answer that runs on until its slot is full.
    const int64_t slot_tokens = std::min(row.start.context / row.start.slots, row.start.trained);
    ASSERT_TRUE(server.script(R"({"chat_default":{"content":)" +
                              vesk_testing::json_quoted(std::string(static_cast<std::size_t>(slot_tokens) * 4, 'r')) +
                              "}}"));
    std::string runaway;
    EXPECT_TRUE(llm_chat_call(server.chat_url(), "S", kAskForAll, runaway, "", "0.6"));
    ASSERT_TRUE(server.script(R"({"chat_default":{"content":"ok"}})"));
    std::optional<PrefixSlot> filled;
    std::optional<PrefixSlot> before_cut;
    if (ready) {
      // Rounds of answers as long as the agent's own limit lets them be,
      // until one is cut where its slot is full; then a round after it.
      ASSERT_TRUE(server.script(R"({"completion_default":{"content":)" +
                                vesk_testing::json_quoted(std::string(kAnswerLimitTokens * 4 + 400, 'a')) + "}}"));
      slot.prompt = slot.prefix_text + "hi" + slot.generation_tail;
      std::string answer;
      bool full = false;
      for (int round = 0; round < kFillRounds && !full; ++round) {
        answer.clear();
        before_cut = slot;
        EXPECT_TRUE(completion_call(slot, answer, "", "0.6"));
        full = answer.size() < kAnswerLimitTokens * 4;
        if (full) {
          EXPECT_EQ(vesk_testing::fake_tokens(slot.prompt), slot_tokens) << "cut where the slot was full";
        }
        raw_prompt_user_turn(slot, "and then?");
      }
      ASSERT_TRUE(full) << "the slot was never full";
      filled = slot;
      EXPECT_FALSE(completion_call(slot, answer, "", "0.6"));
    }
    printed += testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = limit_lines(printed);
    EXPECT_LE(server.requests_to("/v1/models").size() - asked_models, 1u) << "asked once in a server's run";

    // The row's lines, in order.
    std::size_t at = 0;
    for (const std::string& told : row.told) {
      const std::size_t found = printed.find(told, at);
      EXPECT_NE(found, std::string::npos) << "'" << told << "' after " << at << " in:\n" << printed;
      if (found != std::string::npos) at = found + told.size();
    }
    if (ready) {
      EXPECT_NE(printed.find(completion_refused), std::string::npos) << printed;
    }
    // Each road's cut reply, told once.
    EXPECT_EQ(occurrences(printed, chat_cut), 1u) << printed;
    EXPECT_EQ(occurrences(printed, completion_cut), ready ? 1u : 0u) << printed;

    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      const AskedChange asked = asked_change(line);
      ASSERT_GT(asked.context, 0) << "every line names a -c";
      ASSERT_GT(asked.slots, 0) << "and a -np";
      // A -c that the server would cap names no change: each slot it asks
      // for lies within what the model it names was trained for.
      const int64_t model_trained = asked.trained > 0 ? asked.trained : row.start.trained;
      EXPECT_LE(asked.context / asked.slots, model_trained);
      std::function<bool()> fits;
      if (line.find(few_slots) != std::string::npos) {
        // The prefix gets a slot apart that holds it and a turn, each slot
        // at least as large as before.
        fits = [&] { return prefix_fits() && asked.context / asked.slots >= slot_tokens; };
      } else if (line.find(chat_cut) != std::string::npos) {
        // The same request, with an answer a token longer than what was cut.
        fits = [&] {
          const std::size_t cut_at = static_cast<std::size_t>(number_after(line, "the reply was cut at "));
          std::string whole;
          testing::internal::CaptureStdout();
          const bool answered =
              server.script(R"({"chat_default":{"content":)" + vesk_testing::json_quoted(std::string(cut_at * 4 + 4, 'r')) +
                            "}}") &&
              llm_chat_call(server.chat_url(), "S", kAskForAll, whole, "", "0.6");
          const std::string after = testing::internal::GetCapturedStdout();
          return answered && whole.size() == cut_at * 4 + 4 && after.find(chat_cut) == std::string::npos;
        };
      } else if (line.find(completion_cut) != std::string::npos) {
        // The round that was cut, as long as the agent's limit lets it be.
        ASSERT_TRUE(before_cut);
        fits = [&] {
          PrefixSlot again = *before_cut;
          std::string answer;
          testing::internal::CaptureStdout();
          const bool answered =
              server.script(R"({"completion_default":{"content":)" +
                            vesk_testing::json_quoted(std::string(kAnswerLimitTokens * 4 + 400, 'a')) + "}}") &&
              completion_call(again, answer, "", "0.6");
          const std::string after = testing::internal::GetCapturedStdout();
          return answered && answer.size() == kAnswerLimitTokens * 4 && after.find(completion_cut) == std::string::npos;
        };
      } else if (line.find(refused) != std::string::npos || line.find(no_room) != std::string::npos) {
        fits = prefix_fits;
      } else if (line.find(prompt_refused) != std::string::npos) {
        fits = message_fits;
      } else if (line.find(completion_refused) != std::string::npos) {
        ASSERT_TRUE(filled);
        fits = [&] {
          PrefixSlot again = *filled;
          std::string answer;
          testing::internal::CaptureStdout();
          const bool answered = completion_call(again, answer, "", "0.6");
          testing::internal::GetCapturedStdout();
          return answered;
        };
      } else {
        ADD_FAILURE() << "a line of no known kind";
        continue;
      }
      ASSERT_TRUE(server.script(R"({"completion_default":{"content":"ok"}})"));
      if (asked.none_can) {
        // No -c helps on this model: not even one far above what it was trained for.
        restart({row.start.trained, row.start.trained * 16, asked.slots});
        EXPECT_FALSE(fits()) << "a larger -c would have held it";
        ASSERT_GT(asked.trained, row.start.trained);
        restart({asked.trained, asked.context, asked.slots});
      } else {
        restart({asked.trained > 0 ? asked.trained : row.start.trained, asked.context, asked.slots});
      }
      EXPECT_TRUE(fits()) << "the change it names does not make it fit";
    }
  }
}

// The trained context is asked once in a server's run, whatever /v1/models
// gives: a figure, an answer without one, or no answer at all. Turns whose
// prefix is held with too little room after it, or whose message is refused
// for its size, ask it no more at the turns after, and a /v1/models that gave
// no answer does not read as a restart: the slot count is asked no more
// often than where /v1/models answers.
TEST(TheTrainedContext, IsAskedOnceInAServersRunWhateverModelsGives) {
  ScopedEnv tex_file("NEVO_TEX_FILE", nullptr);
  const std::string tools = tool_schemas(false);
  const struct {
    const char* label;
    const char* told;  // what the first turn tells
    bool prefix;       // the turn prepares the prefix, else sends a message too long for its slot
  } roads[] = {
      {"a prefix held with too little room for a turn", "too little room for a turn", true},
      {"a message refused for its size", "/v1/chat/completions refused the request (400)", false},
  };
  const struct {
    const char* label;
    const char* route;  // of /v1/models, "" for its own answer
  } answers[] = {
      {"the trained context", ""},  // first: the slot count's questions as they are with it
      {"an answer without it", R"({"method":"GET","path":"/v1/models","status":404,"body":"{}"})"},
      {"no answer at all", R"({"method":"GET","path":"/v1/models","close_without_answer":true})"},
  };
  constexpr int kTurns = 4;
  for (const auto& road : roads) {
    std::optional<std::size_t> props_asked;
    for (const auto& answer : answers) {
      SCOPED_TRACE(std::string(road.label) + ", " + answer.label);
      platform::TempDir home("model-home");
      ScopedEnv home_env("HOME", home.path.c_str());
      FakeModel server;
      ASSERT_TRUE(server.ok());
      platform::http_keep_connections_to(server.url());
      // Slots of 8192 tokens hold the persona prompt, with less than a
      // turn's room after it, and refuse the long message.
      ASSERT_TRUE(server.script(R"({"n_ctx_train":65536,"context":24576,"total_slots":3})"));
      if (*answer.route != '\0') {
        ASSERT_TRUE(server.route(answer.route));
      }
      clear_slot_count_cache();
      testing::internal::CaptureStdout();
      for (int turn = 0; turn < kTurns; ++turn) {
        if (road.prefix) {
          PrefixSlot slot;
          EXPECT_TRUE(prepare_prefix_slot(slot, server.url(), kPrefixSlot, "Nevo", "chat", kPersona, tools));
        } else {
          std::string reply;
          EXPECT_FALSE(llm_chat_call(server.chat_url(), "S", kLongMessage, reply, "", "0.6"));
        }
      }
      const std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_NE(printed.find(road.told), std::string::npos) << printed;
      EXPECT_EQ(server.requests_to("/v1/models").size(), 1u) << printed;
      const std::size_t props = server.requests_to("/props").size();
      if (!props_asked) props_asked = props;
      EXPECT_EQ(props, *props_asked) << "the slot count is asked as often as where /v1/models answers";
    }
  }
}
// A server whose kept connection is closed between turns, as llama-server's
// HTTP library closes one left idle for a few seconds: the next turn may ask
// its slot count again, as after a restart, but a persona prompt told to
// have too little room is not told again, and what the model was trained for
// is not asked again to advise what was advised already.
TEST(TheTrainedContext, IsNotAskedAgainForARoomAlreadyToldAfterAnIdleConnectionClosed) {
  ScopedEnv tex_file("NEVO_TEX_FILE", nullptr);
  platform::TempDir home("model-home");
  ScopedEnv home_env("HOME", home.path.c_str());
  const std::string tools = tool_schemas(false);
  FakeModel server;
  ASSERT_TRUE(server.ok());
  platform::http_keep_connections_to(server.url());
  ASSERT_TRUE(server.script(R"({"n_ctx_train":65536,"context":24576,"total_slots":3})"));
  ASSERT_TRUE(server.route(R"({"method":"GET","path":"/health","close_without_answer":true})"));
  clear_slot_count_cache();
  constexpr int kTurns = 4;
  testing::internal::CaptureStdout();
  for (int turn = 0; turn < kTurns; ++turn) {
    PrefixSlot slot;
    EXPECT_TRUE(prepare_prefix_slot(slot, server.url(), kPrefixSlot, "Nevo", "chat", kPersona, tools));
    // The server closes the connection the turn kept.
    platform::HttpRequest close;
    close.method = "GET";
    close.url = server.url() + "/health";
    (void)platform::http_request(close);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(occurrences(printed, "too little room for a turn"), 1u) << printed;
  EXPECT_EQ(server.requests_to("/v1/models").size(), 1u) << printed;
}

}  // namespace
}  // namespace model
