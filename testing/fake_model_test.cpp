// The fake model server answers as the real one does: its members, its error
// bodies and its slot behaviour, mode by mode.
#include "testing/fake_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json.h"

namespace vesk_testing {
namespace {

// Each test builds a new FakeModel. SetUp ends the test at once if its server did not start.
class FakeModelServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(model.ok()); }

  // Sends one request to the server's URL plus `target` with a JSON content type; the body may be
  // empty.
  platform::HttpResponse ask(const std::string& method, const std::string& target, const std::string& body = "") {
    platform::HttpRequest request;
    request.method = method;
    request.url = model.url() + target;
    request.header_lines = "Content-Type: application/json\r\n";
    request.body = body;
    return platform::http_request(request);
  }
  // The answer as JSON; an empty object when it is none.
  static platform::JsonValue json_of(const platform::HttpResponse& answer) {
    // A body that is not JSON becomes a default value, so member lookups find nothing and the
    // EXPECTs that follow fail instead of crashing.
    return platform::json_parse(answer.body).value_or(platform::JsonValue{});
  }
  // -99 marks a missing "timings" object or a missing member in it; no real count takes that
  // value, so any comparison with it fails.
  static int64_t timing(const platform::JsonValue& answer, const char* name) {
    const platform::JsonValue* timings = platform::json_member(answer, "timings");
    return timings ? platform::json_int_member(*timings, name).value_or(-99) : -99;
  }
  // cache_prompt is on and the slot is chosen. n_predict 0 still samples one token, as a later
  // test shows.
  platform::JsonValue complete(const std::string& prompt, int64_t slot, int64_t n_predict = 8) {
    return json_of(ask("POST", "/completion",
                       R"({"prompt":)" + json_quoted(prompt) + R"(,"n_predict":)" + std::to_string(n_predict) +
                           R"(,"cache_prompt":true,"id_slot":)" + std::to_string(slot) + "}"));
  }

  FakeModel model;
};

// The rendering of this chat, with its system text "S" and user text "hi", is spelled out in the
// template tests.
const std::string kChat = R"({"messages":[{"role":"system","content":"S"},{"role":"user","content":"hi"}]})";

TEST_F(FakeModelServer, WhileTheModelLoadsEveryRouteAnswers503) {
  ASSERT_TRUE(model.script(R"({"loading":true})"));
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/health"},      {"GET", "/props"},           {"POST", "/apply-template"},
      {"POST", "/completion"}, {"POST", "/slots/0?action=save"}, {"POST", "/v1/chat/completions"}};
  // The same 503 body comes back on every route, health included. kChat goes even to the GET
  // routes, so the body does not decide the answer.
  for (const auto& [method, target] : routes) {
    SCOPED_TRACE(target);
    const platform::HttpResponse answer = ask(method, target, kChat);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");
  }
  ASSERT_TRUE(model.script(R"({"loading":false})"));
  const platform::HttpResponse health = ask("GET", "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
}

TEST_F(FakeModelServer, PropsHoldTheRealMembersAndNoOthers) {
  ASSERT_TRUE(model.script(R"({"total_slots":4})"));
  const platform::JsonValue props = json_of(ask("GET", "/props"));
  // The count is a lower bound; the named members are checked one by one below.
  EXPECT_GE(props.members.size(), 15u);
  EXPECT_EQ(platform::json_int_member(props, "total_slots"), 4);
  for (const char* name : {"model_alias", "model_path", "build_info", "chat_template", "bos_token", "eos_token"})
    EXPECT_TRUE(platform::json_string_member(props, name)) << name;
  EXPECT_TRUE(platform::json_member_of(props, "modalities", platform::JsonKind::object));
  EXPECT_TRUE(platform::json_member_of(props, "is_sleeping", platform::JsonKind::boolean));
  const platform::JsonValue* settings =
      platform::json_member_of(props, "default_generation_settings", platform::JsonKind::object);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(platform::json_int_member(*settings, "n_ctx"));
  EXPECT_TRUE(platform::json_member_of(*settings, "params", platform::JsonKind::object));
  // Members that this server's props lack must stay absent. The trained context belongs to the
  // model list.
  EXPECT_EQ(platform::json_member(props, "gpu_device"), nullptr);
  EXPECT_EQ(platform::json_member(props, "model_ftype"), nullptr);
  EXPECT_EQ(platform::json_member(props, "n_ctx_train"), nullptr) << "the trained context is /v1/models'";
}

// The model list names what the model was trained for in data[0].meta, on
// both of its routes.
TEST_F(FakeModelServer, TheModelListCarriesTheTrainedContext) {
  // Example: a scripted n_ctx_train of 8192 must show up unchanged in data[0].meta of both list
  // routes.
  ASSERT_TRUE(model.script(R"({"n_ctx_train":8192})"));
  for (const char* target : {"/v1/models", "/models"}) {
    SCOPED_TRACE(target);
    const platform::JsonValue list = json_of(ask("GET", target));
    EXPECT_EQ(platform::json_string_member(list, "object"), "list");
    const platform::JsonValue* data = platform::json_member_of(list, "data", platform::JsonKind::array);
    ASSERT_TRUE(data && !data->items.empty());
    const platform::JsonValue* meta = platform::json_member_of(data->items[0], "meta", platform::JsonKind::object);
    ASSERT_TRUE(meta);
    EXPECT_EQ(platform::json_int_member(*meta, "n_ctx_train"), 8192);
    EXPECT_TRUE(platform::json_member_of(list, "models", platform::JsonKind::array));
  }
}

TEST_F(FakeModelServer, ErrorsCarryTheServersStatusMessageAndType) {
  struct Row {
    const char* label;
    const char* script;  // mode keys, "" for the default server
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* message;  // "" where only the status and type are pinned
  };
  const Row rows[] = {
      {"template without messages", "", "POST", "/apply-template", "{}", 400, ""},
      {"template messages not an array", "", "POST", "/apply-template", R"({"messages":"hi"})", 400, ""},
      {"thinking switch as a string", "", "POST", "/apply-template",
       R"({"messages":[],"chat_template_kwargs":{"enable_thinking":"false"}})", 400, ""},
      {"template body not JSON", "", "POST", "/apply-template", "messages", 500, ""},
      {"slot action without a save path", R"({"slot_save_path":false})", "POST", "/slots/0?action=save",
       R"({"filename":"a.bin"})", 501, "This server does not support slots action. Start it with `--slot-save-path`"},
      {"slot id not a number", "", "POST", "/slots/x?action=save", R"({"filename":"a.bin"})", 400,
       "Invalid slot ID"},
      {"unknown action", "", "POST", "/slots/0?action=load", R"({"filename":"a.bin"})", 400, "Invalid action"},
      {"file name with a path", "", "POST", "/slots/0?action=save", R"({"filename":"../a.bin"})", 400,
       "Invalid filename"},
      {"slot body not JSON", "", "POST", "/slots/0?action=save", "a.bin", 500, ""},
      {"slot body without a file name", "", "POST", "/slots/0?action=save", "{}", 500, ""},
      {"restore of a file never saved", "", "POST", "/slots/0?action=restore", R"({"filename":"gone.bin"})", 400,
       "Unable to restore slot, no available space in KV cache or invalid slot save file"},
      {"unknown route", "", "GET", "/v1/nowhere", "", 404, "File Not Found"},
  };
  // Only these four statuses have a pinned error type; a row whose status is not listed checks
  // code and message only.
  const std::vector<std::pair<int, std::string>> types = {{400, "invalid_request_error"}, {404, "not_found_error"},
                                                          {500, "server_error"},          {501, "not_supported_error"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // script merges keys, so an earlier row's "slot_save_path":false would carry over. Every row
    // without keys of its own sets slot saving back on.
    ASSERT_TRUE(model.script(*row.script ? row.script : R"({"slot_save_path":true})"));
    const platform::HttpResponse answer = ask(row.method, row.target, row.body);
    EXPECT_EQ(answer.status, row.status);
    const platform::JsonValue parsed = json_of(answer);
    const platform::JsonValue* error = platform::json_member(parsed, "error");
    ASSERT_TRUE(error) << answer.body;
    EXPECT_EQ(platform::json_int_member(*error, "code"), row.status);
    for (const auto& [status, type] : types) {
      if (status == row.status) {
        EXPECT_EQ(platform::json_string_member(*error, "type"), type);
      }
    }
    if (*row.message) {
      EXPECT_EQ(platform::json_string_member(*error, "message"), row.message);
    }
  }
}

// The slots share the context evenly, and a prompt of as many tokens as its
// slot holds, or more, is refused as the real server refuses it, before any of
// it is evaluated, on every route that evaluates one; a rendering is never
// refused. Without a context of the test's, every slot holds 32768 tokens.
TEST_F(FakeModelServer, APromptItsSlotCannotHoldIsRefusedAsTheRealServerRefusesIt) {
  const std::string chat_content(800, 'c');
  const std::string rendered = "<|im_start|>user\n" + chat_content + "<|im_end|>\n<|im_start|>assistant\n";
  const std::string chat = R"({"messages":[{"role":"user","content":")" + chat_content + R"("}]})";
  // The prompt has `bytes` bytes of 'p' and n_predict 0, on slot 0. Example: 396 bytes make
  // (396+3)/4 = 99 tokens.
  const auto completion = [](std::size_t bytes) {
    return R"({"prompt":")" + std::string(bytes, 'p') + R"(","n_predict":0,"id_slot":0})";
  };
  // The exact body of the refusal, including n_prompt_tokens and n_ctx, which must match byte for
  // byte.
  const auto refused = [](int64_t tokens, int64_t held) {
    return R"({"error":{"code":400,"message":"request ()" + std::to_string(tokens) +
           R"( tokens) exceeds the available context size ()" + std::to_string(held) +
           R"( tokens), try increasing it","type":"exceed_context_size_error","n_prompt_tokens":)" +
           std::to_string(tokens) + R"(,"n_ctx":)" + std::to_string(held) + "}}";
  };
  struct Row {
    const char* label;
    std::string script;
    std::string target;
    std::string body;
    int64_t slot_tokens;  // n_ctx of /props
    std::string refusal;  // "" where the request is served
  };
  // Slot size is the context divided by the slots and is never more than n_ctx_train. Examples:
  // 300/3 = 100; 397 bytes make 100 tokens, which fills the slot, so the prompt is refused. 36864
  // with one slot and 4096 trained gives 4096. 36864/3 = 12288 but is capped at 8192; 8191 tokens
  // fit.
  const Row rows[] = {
      {"a prompt a token short of its slot", R"({"total_slots":3,"context":300})", "/completion", completion(396), 100,
       ""},
      {"a prompt as long as its slot", R"({"total_slots":3,"context":300})", "/completion", completion(397), 100,
       refused(100, 100)},
      {"the context split among four slots", R"({"total_slots":4,"context":300})", "/completion", completion(300), 75,
       refused(75, 75)},
      {"a chat prompt, counted as rendered", R"({"total_slots":3,"context":600})", "/v1/chat/completions", chat, 200,
       refused(fake_tokens(rendered), 200)},
      {"a rendering of any length", R"({"total_slots":3,"context":300})", "/apply-template", chat, 100, ""},
      {"no context set, four slots", R"({"total_slots":4,"context":null})", "/completion", completion(131068),
       32768, ""},
      {"a -c past what the model was trained for", R"({"total_slots":1,"context":36864,"n_ctx_train":4096})",
       "/completion", completion(4 * 4096), 4096, refused(4096, 4096)},
      {"the trained context under three slots", R"({"total_slots":3,"context":36864,"n_ctx_train":8192})",
       "/completion", completion(4 * 8191), 8192, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A reset clears the previous row's keys and slots. The slot_cache check below relies on slot
    // 0 starting empty.
    ASSERT_NE(control_call(model.server, "POST", "/_model/reset"), "");
    ASSERT_TRUE(model.script(row.script));
    const platform::JsonValue props = json_of(ask("GET", "/props"));
    const platform::JsonValue* settings = platform::json_member(props, "default_generation_settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(platform::json_int_member(*settings, "n_ctx"), row.slot_tokens);
    const platform::HttpResponse answer = ask("POST", row.target, row.body);
    EXPECT_EQ(answer.status, row.refusal.empty() ? 200 : 400) << answer.body.substr(0, 200);
    if (!row.refusal.empty()) {
      EXPECT_EQ(answer.body, row.refusal);
      // The refused prompt left slot 0 empty, so nothing of it reached the cache.
      EXPECT_EQ(model.slot_cache(0), "") << "nothing of it was evaluated";
    }
  }
}

// A restart takes the new context, and a slot file saved from a larger slot
// than the restarted server has cannot be restored into it.
TEST_F(FakeModelServer, ARestartWithAnotherContextTakesItForPromptsAndRestores) {
  // Requests share one kept connection. Asks still succeed after the restart closed it, so the
  // client connects again.
  platform::http_keep_connections_to(model.url());
  ASSERT_TRUE(model.script(R"({"total_slots":3,"context":3000})"));
  // 3000/3 = 1000 tokens a slot, so the 500-token prompt fits and can be saved.
  const std::string prompt(2000, 'p');  // 500 tokens
  EXPECT_EQ(timing(complete(prompt, 0, 0), "prompt_n"), 500);
  ASSERT_EQ(ask("POST", "/slots/0?action=save", R"({"filename":"big.bin"})").status, 200);

  // The restart keeps total_slots 3, so 1200/3 = 400 tokens a slot. The 500-token prompt and its
  // 500-token file no longer fit.
  ASSERT_TRUE(model.restart(R"({"context":1200})"));
  EXPECT_EQ(ask("POST", "/completion", R"({"prompt":")" + prompt + R"(","id_slot":0})").status, 400);
  const platform::HttpResponse restore = ask("POST", "/slots/0?action=restore", R"({"filename":"big.bin"})");
  EXPECT_EQ(restore.status, 400);
  const platform::JsonValue restore_answer = json_of(restore);
  const platform::JsonValue* error = platform::json_member(restore_answer, "error");
  ASSERT_TRUE(error) << restore.body;
  EXPECT_EQ(platform::json_string_member(*error, "message"),
            "Unable to restore slot, no available space in KV cache or invalid slot save file");
  // The failed restore leaves slot 0 empty.
  EXPECT_EQ(model.slot_cache(0), "");

  // 6000/3 = 2000 tokens a slot, so the same file restores.
  ASSERT_TRUE(model.restart(R"({"context":6000})"));
  EXPECT_EQ(ask("POST", "/slots/0?action=restore", R"({"filename":"big.bin"})").status, 200);
  EXPECT_EQ(model.slot_cache(0), prompt);
}

// A generation ends where its slot is full, as the real server's does: a
// completion's content is cut there with "truncated" and the stop type
// "limit", a chat answer's with the finish reason "length".
TEST_F(FakeModelServer, AGenerationEndsWhereItsSlotIsFull) {
  ASSERT_TRUE(model.script(R"({"total_slots":1,"context":300,"completion_default":{"content":")" +
                           std::string(2000, 'a') + R"("},"chat_default":{"content":")" + std::string(2000, 'b') +
                           R"("}})"));
  // One slot of 300 tokens minus a 100-token prompt leaves 200 tokens, which is 800 bytes of the
  // scripted 2000 'a's, whatever n_predict asks.
  const std::string prompt(400, 'p');  // 100 tokens, leaving 200
  const platform::JsonValue cut = complete(prompt, 0, 1536);
  EXPECT_EQ(platform::json_string_member(cut, "content"), std::string(800, 'a'));
  const platform::JsonValue* truncated = platform::json_member(cut, "truncated");
  ASSERT_TRUE(truncated);
  EXPECT_TRUE(truncated->boolean);
  EXPECT_EQ(platform::json_string_member(cut, "stop_type"), "limit");
  EXPECT_EQ(platform::json_int_member(cut, "tokens_predicted"), 200);

  const platform::JsonValue chat = json_of(ask("POST", "/v1/chat/completions", kChat));
  const platform::JsonValue* choices = platform::json_member_of(chat, "choices", platform::JsonKind::array);
  ASSERT_TRUE(choices && !choices->items.empty());
  EXPECT_EQ(platform::json_string_member(choices->items[0], "finish_reason"), "length");
  const platform::JsonValue* message = platform::json_member(choices->items[0], "message");
  ASSERT_TRUE(message);
  // kChat renders to 83 bytes, which is 21 tokens. That leaves 300 - 21 = 279 tokens, or 1116
  // bytes of 'b'.
  const std::string rendered = "<|im_start|>system\nS<|im_end|>\n<|im_start|>user\nhi<|im_end|>\n<|im_start|>assistant\n";
  EXPECT_EQ(platform::json_string_member(*message, "content"),
            std::string(static_cast<std::size_t>(4 * (300 - fake_tokens(rendered))), 'b'));

  // Only the default content changes, since the slot keys stay merged. An answer that fits ends
  // with stop type "eos".
  ASSERT_TRUE(model.script(R"({"completion_default":{"content":"short"}})"));
  const platform::JsonValue fits = complete(prompt, 0, 1536);
  EXPECT_EQ(platform::json_string_member(fits, "content"), "short");
  EXPECT_EQ(platform::json_string_member(fits, "stop_type"), "eos");
}

// A completion stops at its "n_predict" tokens as the real server's does:
// the stop type "limit" without "truncated", which is kept for a slot that is
// full, also where the two meet.
TEST_F(FakeModelServer, ACompletionStopsAtNPredict) {
  struct Row {
    const char* label;
    int64_t n_predict;  // -2: not sent
    std::size_t answered;  // bytes of the answer kept
    const char* stop_type;
    bool truncated;
  };
  // A slot of 300 tokens and a prompt of 100 leave 200 tokens of room; the
  // answer has 500.
  const Row rows[] = {
      {"cut at n_predict", 30, 120, "limit", false},
      {"one token", 1, 4, "limit", false},
      {"n_predict past the slot's room", 600, 800, "limit", true},
      {"n_predict where the slot is full", 200, 800, "limit", true},
      {"no limit", -1, 800, "limit", true},
      {"none sent", -2, 800, "limit", true},
  };
  ASSERT_TRUE(model.script(R"({"total_slots":1,"context":300})"));
  const std::string prompt(400, 'p');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(model.script(R"({"completion_default":{"content":")" + std::string(2000, 'a') + R"("}})"));
    // The -2 rows leave n_predict out of the request.
    std::string request = R"({"prompt":)" + json_quoted(prompt) + R"(,"cache_prompt":true,"id_slot":0)";
    if (row.n_predict != -2) request += R"(,"n_predict":)" + std::to_string(row.n_predict);
    const platform::JsonValue answer = json_of(ask("POST", "/completion", request + "}"));
    EXPECT_EQ(platform::json_string_member(answer, "content"), std::string(row.answered, 'a'));
    EXPECT_EQ(platform::json_string_member(answer, "stop_type"), row.stop_type);
    const platform::JsonValue* truncated = platform::json_member(answer, "truncated");
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->boolean, row.truncated);
    // Predicted tokens are the kept bytes over four: 120 bytes give 30, 800 give 200.
    EXPECT_EQ(platform::json_int_member(answer, "tokens_predicted"), static_cast<int64_t>(row.answered / 4));
    EXPECT_EQ(timing(answer, "predicted_n"), static_cast<int64_t>(row.answered / 4));
  }
  ASSERT_TRUE(model.script(R"({"completion_default":{"content":"short"}})"));
  // "short" is shorter than 30 tokens, so it ends with "eos" and not "limit".
  const platform::JsonValue whole = complete(prompt, 0, 30);
  EXPECT_EQ(platform::json_string_member(whole, "content"), "short");
  EXPECT_EQ(platform::json_string_member(whole, "stop_type"), "eos");
}

TEST_F(FakeModelServer, ApplyTemplateAnswersOnlyThePrompt) {
  const platform::JsonValue answer = json_of(ask("POST", "/apply-template", kChat));
  // The answer must have exactly one member.
  ASSERT_EQ(answer.members.size(), 1u);
  EXPECT_EQ(answer.members[0].first, "prompt");
  EXPECT_EQ(answer.members[0].second.text, "<|im_start|>system\nS<|im_end|>\n<|im_start|>user\nhi<|im_end|>\n"
                                           "<|im_start|>assistant\n");
}

TEST_F(FakeModelServer, CompletionsCarryTheRealMembersAndAZeroTokenOneStillSamplesOne) {
  // With n_predict 0, one token is still sampled: content is not empty, stop type is "limit", and
  // tokens_predicted is 1. The slot's cache holds only the prompt.
  const platform::JsonValue warm = complete("<|im_start|>system\nYou are Nevo.<|im_end|>\n", 0, 0);
  for (const char* name : {"content", "tokens", "id_slot", "stop", "model", "tokens_predicted", "tokens_evaluated",
                           "generation_settings", "prompt", "has_new_line", "truncated", "stop_type",
                           "stopping_word", "tokens_cached", "timings"})
    EXPECT_TRUE(platform::json_member(warm, name)) << name;
  EXPECT_NE(platform::json_string_member(warm, "content").value_or(""), "");
  EXPECT_EQ(platform::json_string_member(warm, "stop_type"), "limit");
  EXPECT_EQ(platform::json_int_member(warm, "tokens_predicted"), 1);
  EXPECT_EQ(timing(warm, "predicted_n"), 1);
  EXPECT_EQ(model.slot_cache(0), "<|im_start|>system\nYou are Nevo.<|im_end|>\n") << "the token is never evaluated";
}

TEST_F(FakeModelServer, AWholeCachedPromptEvaluatesItsLastTokenAgain) {
  const std::string prompt(400, 'p');  // 100 tokens at four bytes each
  // The first call evaluates all 400/4 = 100 tokens. The same prompt again takes 99 from the cache
  // and evaluates 1.
  EXPECT_EQ(timing(complete(prompt, 0, 0), "prompt_n"), 100);
  const platform::JsonValue again = complete(prompt, 0, 0);
  EXPECT_EQ(timing(again, "prompt_n"), 1);
  EXPECT_EQ(timing(again, "cache_n"), 99);
}

TEST_F(FakeModelServer, AnOutOfRangeSlotWrapsAroundOrOnAnOlderBuildIsNeverServed) {
  ASSERT_TRUE(model.script(R"({"total_slots":2})"));
  // Slot 3 of two wraps to 3 mod 2 = 1.
  EXPECT_EQ(platform::json_int_member(complete("p", 3), "id_slot"), 1);
  // Slot actions wrap as well: slot 3 of two is slot 1, which that completion used.
  const std::string held = model.slot_cache(1);
  // The held cache starts with the prompt "p".
  ASSERT_EQ(held.rfind("p", 0), 0u);
  const platform::JsonValue saved = json_of(ask("POST", "/slots/3?action=save", R"({"filename":"w.bin"})"));
  EXPECT_EQ(platform::json_int_member(saved, "id_slot"), 1);
  EXPECT_EQ(model.saved_file("w.bin"), held);
  // Writing "q" into slot 1 changes its cache, so the restore below must bring back the saved
  // text. Slot 5 also wraps to 1.
  complete("q", 1);
  EXPECT_EQ(ask("POST", "/slots/5?action=restore", R"({"filename":"w.bin"})").status, 200);
  EXPECT_EQ(model.slot_cache(1), held);

  // With wrapping off, the server acts as the older build does: slot 2 of two is out of range.
  ASSERT_TRUE(model.script(R"({"wrap_slots":false})"));
  platform::HttpRequest request;
  request.method = "POST";
  request.url = model.url() + "/completion";
  request.body = R"({"prompt":"p","id_slot":2})";
  platform::HttpStreamHandle waiting = platform::http_stream_open(request);
  std::string body;
  // The server takes requests one after another: once a later one has its
  // answer, the first was read and left waiting.
  const double give_up = platform::mono_seconds() + patience_s;
  while (model.requests_to("/completion").size() < 2 && platform::mono_seconds() < give_up)
    platform::http_stream_step(*waiting, body);
  // Slot 1, which is in range, is still served while the slot-2 request waits unanswered.
  EXPECT_EQ(platform::json_int_member(complete("p", 1), "id_slot"), 1);
  EXPECT_TRUE(platform::http_stream_step(*waiting, body)) << "still no answer: " << body;
  // The server counts exactly that one request as unserved.
  EXPECT_EQ(model.unserved(), 1);
  // An older build refuses a slot action on such a slot.
  for (const char* action : {"save", "restore", "erase"}) {
    SCOPED_TRACE(action);
    const platform::HttpResponse refused =
        ask("POST", std::string("/slots/2?action=") + action, R"({"filename":"w.bin"})");
    // Every slot action on the missing slot gets the same 400 body.
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"error":{"code":400,"message":"Invalid slot ID","type":"invalid_request_error"}})");
  }
}

// A test's own limit on a request an older build never serves: its
// connection is dropped then, so the request fails instead of waiting out the
// client's limit.
TEST_F(FakeModelServer, AnUnservedRequestIsDroppedAtTheTestsOwnLimit) {
  // One slot with wrapping off puts slots 1 and 3 out of range. After 50 ms the server drops the
  // connection of an unserved request.
  ASSERT_TRUE(model.script(R"({"total_slots":1,"wrap_slots":false,"unserved_ms":50})"));
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"/completion", R"({"prompt":"p","id_slot":1})"},
      {"/v1/chat/completions", R"({"messages":[{"role":"user","content":"hi"}],"id_slot":3})"}};
  for (const auto& [path, body] : requests) {
    SCOPED_TRACE(path);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = model.url() + path;
    request.body = body;
    // The client's 5000 ms limit is far past the 50 ms drop. A status of 0 with no timeout in the
    // error therefore comes from the drop.
    request.deadline_ms = 5000;
    const platform::HttpResponse dropped = platform::http_request(request);
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(dropped.error.find("Operation timed out"), std::string::npos) << dropped.error;
  }
  // Both dropped requests, one on each route, are counted.
  EXPECT_EQ(model.unserved(), 2);
}

// A restart ends every connection, the kept one included, and every slot's
// cache; the slot files saved before it stay, and the new slot count holds.
TEST_F(FakeModelServer, ARestartClosesTheConnectionsEmptiesTheSlotsAndKeepsTheFiles) {
  // Keeping connections lets the count of opened connections show whether the restart ended the
  // kept one.
  platform::http_keep_connections_to(model.url());
  ASSERT_TRUE(model.script(R"({"total_slots":4})"));
  // 40 bytes, or 10 tokens, go into slot 2, so the save has something to write.
  complete(std::string(40, 'k'), 2, 0);
  ASSERT_EQ(ask("POST", "/slots/2?action=save", R"({"filename":"k.bin"})").status, 200);
  const std::string held = model.slot_cache(2);
  ASSERT_FALSE(held.empty());
  const uint64_t opened = platform::http_connections_opened(model.url());

  ASSERT_TRUE(model.restart(R"({"total_slots":2})"));
  EXPECT_EQ(platform::json_int_member(json_of(ask("GET", "/props")), "total_slots"), 2);
  // The count grows by exactly one after the restart.
  EXPECT_EQ(platform::http_connections_opened(model.url()), opened + 1) << "the kept connection ended";
  // Slot caches do not survive the restart, even though the saved file does.
  EXPECT_EQ(model.slot_cache(2), "");
  EXPECT_EQ(model.saved_file("k.bin"), held);
  // The file saved from slot 2 restores into slot 1, which lies inside the new count of two.
  ASSERT_EQ(ask("POST", "/slots/1?action=restore", R"({"filename":"k.bin"})").status, 200);
  EXPECT_EQ(model.slot_cache(1), held);
}

TEST_F(FakeModelServer, ASaveCountsWhatTheSlotHeldAndAFailedRestoreEmptiesIt) {
  complete(std::string(40, 'x'), 0, 0);
  const platform::JsonValue saved =
      json_of(ask("POST", "/slots/0?action=save", R"({"filename":"nevo-chat.bin"})"));
  EXPECT_EQ(platform::json_int_member(saved, "id_slot"), 0);
  EXPECT_EQ(platform::json_string_member(saved, "filename"), "nevo-chat.bin");
  // 40 cached bytes give n_saved 10 tokens and n_written 40 bytes.
  EXPECT_EQ(platform::json_int_member(saved, "n_saved"), 10);
  EXPECT_EQ(platform::json_int_member(saved, "n_written"), 40);
  const platform::JsonValue* save_timings = platform::json_member(saved, "timings");
  EXPECT_TRUE(save_timings && platform::json_member(*save_timings, "save_ms"));

  // While slots are emptied, a save writes an empty file with n_saved 0, and restoring that file
  // succeeds with 0 restored.
  ASSERT_TRUE(model.script(R"({"slots_emptied":true})"));
  const platform::JsonValue emptied =
      json_of(ask("POST", "/slots/0?action=save", R"({"filename":"nevo-game.bin"})"));
  EXPECT_EQ(platform::json_int_member(emptied, "n_saved"), 0);
  EXPECT_EQ(model.saved_file("nevo-game.bin"), "");
  const platform::HttpResponse nothing = ask("POST", "/slots/0?action=restore", R"({"filename":"nevo-game.bin"})");
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(platform::json_int_member(json_of(nothing), "n_restored"), 0) << "a file of an empty slot restores nothing";

  ASSERT_TRUE(model.script(R"({"slots_emptied":false})"));
  const platform::JsonValue restored =
      json_of(ask("POST", "/slots/0?action=restore", R"({"filename":"nevo-chat.bin"})"));
  // The earlier file brings back its 10 tokens and 40 bytes.
  EXPECT_EQ(platform::json_int_member(restored, "n_restored"), 10);
  EXPECT_EQ(platform::json_int_member(restored, "n_read"), 40);
  EXPECT_EQ(model.slot_cache(0), std::string(40, 'x'));
  // Restoring a file that was never saved fails with 400 and also empties slot 0.
  EXPECT_EQ(ask("POST", "/slots/0?action=restore", R"({"filename":"lost.bin"})").status, 400);
  EXPECT_EQ(model.slot_cache(0), "");
}

TEST_F(FakeModelServer, WithIdleSlotCachingAChatCallEmptiesThePinnedPrefixSlot) {
  const std::string prefix(400, 'p');
  // Each mode starts from a reset server with three slots.
  for (const bool caching : {false, true}) {
    SCOPED_TRACE(caching ? "idle slots cached and cleared" : "explicit -np");
    ASSERT_NE(control_call(model.server, "POST", "/_model/reset"), "");
    ASSERT_TRUE(model.script(std::string(R"({"total_slots":3,"cache_idle_slots":)") + (caching ? "true" : "false") +
                             "}"));
    complete(prefix, 0, 0);
    ASSERT_EQ(ask("POST", "/v1/chat/completions", R"({"messages":[{"role":"user","content":"hi"}],"id_slot":2})").status,
              200);
    EXPECT_EQ(model.slot_cache(0), caching ? "" : prefix);
    // The 400-byte prefix is 100 tokens. Without idle caching it is cached, so cache_n is 100;
    // with idle caching the chat on slot 2 cleared slot 0, so cache_n is 0.
    EXPECT_EQ(timing(complete(prefix + "q", 0), "cache_n"), caching ? 0 : 100);
  }
}

TEST_F(FakeModelServer, ChatAnswersCarryTheRealMembers) {
  ASSERT_TRUE(model.answer_chats("Hello."));
  const platform::JsonValue answer = json_of(ask("POST", "/v1/chat/completions", kChat));
  for (const char* name : {"choices", "created", "model", "system_fingerprint", "object", "usage", "id", "timings"})
    EXPECT_TRUE(platform::json_member(answer, name)) << name;
  EXPECT_EQ(platform::json_string_member(answer, "object"), "chat.completion");
  const platform::JsonValue* choices = platform::json_member_of(answer, "choices", platform::JsonKind::array);
  ASSERT_TRUE(choices && choices->items.size() == 1);
  // The scripted text is shorter than any limit, so the finish reason is "stop".
  EXPECT_EQ(platform::json_string_member(choices->items[0], "finish_reason"), "stop");
  EXPECT_EQ(platform::json_int_member(choices->items[0], "index"), 0);
  const platform::JsonValue* message = platform::json_member(choices->items[0], "message");
  ASSERT_TRUE(message);
  EXPECT_EQ(platform::json_string_member(*message, "role"), "assistant");
  EXPECT_EQ(platform::json_string_member(*message, "content"), "Hello.");
}

// Generation stops at max_tokens (four bytes a token here, cut at a whole
// character) and then says so.
TEST_F(FakeModelServer, AChatAnswerStopsAtMaxTokensWithFinishReasonLength) {
  struct Row {
    const char* content;
    int64_t max_tokens;  // -2: not sent
    const char* answered;
    const char* finish_reason;
  };
  // Four bytes a token: 2 tokens keep 8 bytes, and 0 still keeps one token of 4. The last content
  // has five bytes; four would end inside its final two-byte character, so only three are kept.
  const Row rows[] = {
      {"twelve bytes", 2, "twelve b", "length"},
      {"twelve bytes", 3, "twelve bytes", "stop"},
      {"twelve bytes", -1, "twelve bytes", "stop"},
      {"twelve bytes", -2, "twelve bytes", "stop"},
      {"twelve bytes", 0, "twel", "length"},  // one token is still sampled
      {"a\xC3\xA9\xC3\xA9", 1, "a\xC3\xA9", "length"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.content) + " at " + std::to_string(row.max_tokens));
    ASSERT_TRUE(model.answer_chats(row.content));
    std::string request = R"({"messages":[{"role":"user","content":"hi"}])";
    // The -2 rows leave max_tokens out, and -1 is sent as a value; both return the whole text.
    if (row.max_tokens != -2) request += R"(,"max_tokens":)" + std::to_string(row.max_tokens);
    const platform::JsonValue answer = json_of(ask("POST", "/v1/chat/completions", request + "}"));
    const platform::JsonValue* choices = platform::json_member_of(answer, "choices", platform::JsonKind::array);
    ASSERT_TRUE(choices && choices->items.size() == 1) << platform::json_compact(answer);
    EXPECT_EQ(platform::json_string_member(choices->items[0], "finish_reason"), row.finish_reason);
    const platform::JsonValue* message = platform::json_member(choices->items[0], "message");
    ASSERT_TRUE(message);
    EXPECT_EQ(platform::json_string_member(*message, "content"), row.answered);
  }
}

}  // namespace
}  // namespace vesk_testing
