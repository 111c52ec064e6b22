/*
 * Drives synthesize_code against a FakeModel chat server and a FakeCompiler, then checks the
 * passed flag, both outs, the chats the model recorded and the build commands seen. Each candidate
 * program carries `// @zrc` lines that the expectations tie to what its build prints, fails with
 * or how long it sleeps. Each test first scripts the model through answer(), then calls
 * synthesize(). After every call, folders_left must be empty, and one test also needs
 * processes_left empty.
 */
#include "tools/code_synthesis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_model.h"
#include "tools/zrc_screen.h"
#include "tools/zrc_test_support.h"

namespace tools {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::json_quoted;
using vesk_testing::SentChat;
using zrc_test::FakeCompiler;
using zrc_test::folders_left;
using zrc_test::seen_commands;

// Port 1 on the loopback address has no listener in these tests, so a request there fails and the
// call moves on to the other URL.
constexpr const char* kDeadUrl = "http://127.0.0.1:1/v1/chat/completions";

// The exact system text expected when the task text picks no hints; any hints are appended after
// it in a fixed order.
constexpr const char* kBasePrompt =
    "Output ONLY valid Zorlan (.vesk) source code with NO markdown fences and NO prose. Zorlan rules: `fn "
    "name(n int) bool { ... }`, `var x = 0;`, `let y = 1;`, `for i in 2..limit { ... }` (ranges `a..b` are "
    "HALF-OPEN `[a, b)`, so 'up to N' inclusive MUST be `2..(N + 1)`, e.g. `2..20002` for 20,001!), `while d * "
    "d <= n { ... }`, `print(x);`, `var xs int[>..] = [];`. Word types: `int`, `real`, `bool`, `byte`. No `:` "
    "before types and no `->` before return types. Every statement inside `{}` ends with `;`. For timing use "
    "`import os; let t0 = time_ns();`. Remove any unused helper functions. Always include `fn main() { ... }`.";

// Builds the expected user text of fix request `pass`, 1 to 3, so a test can compare each fix
// request whole, error text included.
std::string fix_prompt(int pass, const std::string& request, const std::string& code, const std::string& error) {
  return "Fix this Zorlan code (pass " + std::to_string(pass) + "/3) for task:\n" + request + "\nCode:\n" + code +
         "\nError / check failure:\n" + error + "\nOutput ONLY valid Zorlan code with no fences or prose.";
}

// The outs start as "x" so a test can tell that synthesize_code overwrote them, as the failed
// run's empty outs show.
struct Synthesis {
  bool passed = false;
  std::string source = "x";
  std::string output = "x";
};

// Calls synthesize_code with the braced dialect flag and gathers the result and both outs.
Synthesis synthesize(const std::string& url_a, const std::string& url_b, const std::string& request,
                     const std::string& task) {
  Synthesis result;
  result.passed = synthesize_code(url_a, url_b, request, task, true, result.source, result.output);
  return result;
}

int builds_seen() {
  int builds = 0;
  for (const std::string& command : seen_commands()) builds += command.find("/gen.vesk' -o ") != std::string::npos;
  return builds;
}

class SynthesizeCode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zrc.ok());
    ASSERT_TRUE(model.ok());
  }
  // Clearing the model's record and the seen commands first makes chats() and builds_seen() report
  // only the next call, even when rows reuse the fixture. `rules` is a JSON array of conditional
  // replies, e.g. one matching "(pass 1/3)" answers fix request 1, while every other request gets
  // default_content.
  void answer(const std::string& default_content, const std::string& rules = "[]") {
    ASSERT_TRUE(model.forget_requests());
    ASSERT_TRUE(model.script(R"({"chat_default":{"content":)" + json_quoted(default_content) +
                             R"(},"chat":)" + rules + "}"));
    seen_commands().clear();
  }

  FakeCompiler zrc;
  FakeModel model;
};

// The first request tries url_b, then url_a; a dead URL records no chat, so each passing row shows
// 1 request, and with both dead none reaches the model and nothing is built.
TEST_F(SynthesizeCode, TheFirstRequestGoesToTheSecondUrlThenTheFirst) {
  const std::string program = "fn main() { print(5); }\n// @zrc print 5";
  const struct {
    const char* label;
    std::string url_a, url_b;
    bool passed;
    std::size_t requests;
  } rows[] = {
      {"second URL answers", kDeadUrl, model.chat_url(), true, 1},
      {"second URL down, first answers", model.chat_url(), kDeadUrl, true, 1},
      {"both down: nothing is built", kDeadUrl, kDeadUrl, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    answer("```vesk\n" + program + "\n```");
    const Synthesis result = synthesize(row.url_a, row.url_b, "print five", "");
    EXPECT_EQ(result.passed, row.passed);
    const std::vector<SentChat> chats = model.chats();
    ASSERT_EQ(chats.size(), row.requests);
    if (row.passed) {
      EXPECT_EQ(result.source, program);
      EXPECT_EQ(result.output, "5");
      EXPECT_EQ(chats[0].system, kBasePrompt);
      EXPECT_EQ(chats[0].user, "print five");
      EXPECT_EQ(chats[0].temperature, "0.15");
    } else {
      EXPECT_TRUE(seen_commands().empty());
    }
    EXPECT_TRUE(folders_left().empty());
  }
}

// One first request and three fix requests, each answered with the same failing program, give 4
// builds, and the outs end empty.
TEST_F(SynthesizeCode, FourFailedAttemptsMakeThreeNumberedFixPrompts) {
  const std::string code = "fn main() { x; }\n// @zrc fail E1: unknown x";
  answer(code);
  // The task names crypto, visualize and benchmark words in an order unlike the hints' own fixed
  // order.
  const std::string request = "benchmark an ML-KEM handshake, then visualize the x25519 timings";
  const Synthesis result = synthesize(model.chat_url(), model.chat_url(), request, request);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.source, "");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(builds_seen(), 4);

  const std::vector<SentChat> chats = model.chats();
  ASSERT_EQ(chats.size(), 4u);
  EXPECT_EQ(chats[0].user, request);
  for (int pass = 1; pass <= 3; ++pass) {
    // Fix requests are numbered 1 to 3 and each quotes the original request and the failing code.
    EXPECT_EQ(chats[pass].user, fix_prompt(pass, request, code, "E1: unknown x\n")) << pass;
  }
  // The hints follow the base text in their fixed order, whatever order the task names them in.
  const std::string& system = chats[0].system;
  EXPECT_TRUE(system.starts_with(kBasePrompt));
  const std::size_t visual = system.find("\nThe user asked to VISUALIZE the data");
  const std::size_t compare = system.find("\nThe user asked to COMPARE & BENCHMARK versions");
  const std::size_t crypto = system.find("\nREAL ZORLAN STDLIB `import crypto.pqc;`");
  ASSERT_NE(visual, std::string::npos);
  ASSERT_NE(compare, std::string::npos);
  ASSERT_NE(crypto, std::string::npos);
  EXPECT_EQ(visual, std::string(kBasePrompt).size());
  EXPECT_LT(visual, compare);
  EXPECT_LT(compare, crypto);
  // Two crypto terms in the task still add the crypto hint only once.
  EXPECT_EQ(system.find("\nREAL ZORLAN STDLIB", crypto + 1), std::string::npos);
  EXPECT_TRUE(system.ends_with("match check `client_ss[..] == server_ss[..]`."));
  for (const SentChat& chat : chats) {
    EXPECT_EQ(chat.system, system);
    EXPECT_EQ(chat.temperature, "0.15");
  }
  EXPECT_TRUE(folders_left().empty());
}

TEST_F(SynthesizeCode, ARefusedOrFaultyCandidateIsShownBackWithItsReason) {
  const std::string refused = "fn main() { Run_Command(\"id\"); }";
  const std::string composite = "fn main() { }\n// @zrc print 2\n// @zrc print 3\n// @zrc print 4";
  const std::string good = "fn main() { if n % 2 == 0 { } }\n// @zrc print 2\n// @zrc print 3\n// @zrc print 5";
  // The 699 'a' bytes leave the next character crossing the 700-byte limit, so the cut keeps only
  // the 'a' bytes, as the third row expects.
  const std::string long_error = std::string(699, 'a') + "\xC3\xA9" + std::string(100, 'z');
  const std::string failing = "fn main() { }\n// @zrc fail " + long_error;
  const struct {
    const char* label;
    std::string first;
    std::string error;  // shown in fix prompt 1
    // Builds counted for the whole call: the refused candidate is never built, so that row shows
    // only the good program's build.
    int builds;
  } rows[] = {
      {"a refused candidate is never written", refused, std::string(kZrcRefusal), 1},
      {"a check fault", composite,
       "LOGIC BUG: output printed composite even numbers (4, 6, 8...)! Check `if n % 2 == 0 { return n == 2; }` "
       "before stepping odd divisors `d = 3; d += 2`.",
       2},
      {"the error is cut at a character within 700 bytes", failing, std::string(699, 'a'), 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The first request gets row.first; only fix request 1 matches the rule and gets the good
    // program, so each row passes at attempt 2.
    answer(row.first, R"json([{"contains":"(pass 1/3)","content":)json" + json_quoted(good) + "}]");
    const Synthesis result = synthesize(model.chat_url(), model.chat_url(), "list primes", "list primes");
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.source, good);
    EXPECT_EQ(result.output, "2, 3, 5");
    const std::vector<SentChat> chats = model.chats();
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].user, fix_prompt(1, "list primes", row.first, row.error));
    EXPECT_EQ(builds_seen(), row.builds);
    EXPECT_TRUE(folders_left().empty());
  }
}

TEST_F(SynthesizeCode, AFixRequestThatFailsOnBothUrlsEndsTheCall) {
  // Fix request 1 gets status 500; since both URLs point to the same model, the call ends false
  // after three requests and one build.
  answer("fn main() { }\n// @zrc fail nope", R"json([{"contains":"(pass 1/3)","status":500,"content":"x"}])json");
  const Synthesis result = synthesize(model.chat_url(), model.chat_url(), "task", "");
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(model.chats().size(), 3u);  // the first request, then fix 1 on both URLs
  EXPECT_EQ(builds_seen(), 1);
}

// Inside a tool call whose time its hanging build has spent, no fix is asked
// for: its build could not run.
TEST_F(SynthesizeCode, NoFixIsAskedForOnceTheCallsTimeIsSpent) {
  // build-sleep 600 makes the first build outlast the 3-second tool budget set below.
  answer("fn main() { }\n// @zrc build-sleep 600");
  set_sandbox_tool_seconds(3);
  Synthesis result;
  {
    // The budget exists only in this scope; synthesize_code sees it running and, once it is spent,
    // skips the fix request.
    const SandboxTimeBudget call;
    result = synthesize(model.chat_url(), model.chat_url(), "task", "");
  }
  set_sandbox_tool_seconds(0);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(model.chats().size(), 1u);
  EXPECT_EQ(builds_seen(), 1);
  EXPECT_EQ(zrc_test::processes_left(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tools
