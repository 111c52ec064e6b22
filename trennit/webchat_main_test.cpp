// The trennit program itself over raw loopback sockets.
#include "trennit/webchat_main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orlem/vorn3d/cube_test_support.h"
#include "platform/clock.h"
#include "platform/temp.h"
#include "platform/files.h"
#include "testing/fake_model.h"
#include "testing/folder_tree.h"
#include "testing/hostile_file.h"
#include "testing/process_tree.h"
#include "trennit/server_test_support.h"

namespace trennit {
namespace {

using server_test::connect_to;
using server_test::exchange;
using server_test::read_to_end;
using vesk_testing::AgentProcess;
using vesk_testing::FakeModel;

// Content-Length 119 is the byte count of the JSON body; the whole response, head and body, is
// checked at 210 bytes further down.
const std::string kHealth =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: 119\r\n\r\n"
    R"({"ok":true,"name":"Nevo","runtime":"zorlan","tier0_banks":8,"vorn3d_spine":true,"sphere_layers":8,)"
    R"("vision_lod_tiers":4})";
// A 404 carries no body and no Content-Length, only Connection: close.
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
const std::string kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: 27\r\n\r\n"
    R"({"error":"origin_rejected"})";
const std::string kJsonRequired =
    "HTTP/1.1 415 Unsupported Media Type\r\nContent-Type: application/json\r\nConnection: close\r\n"
    "Content-Length: 25\r\n\r\n"
    R"({"error":"json_required"})";
const std::string kAuthRequired =
    "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: 25\r\n\r\n"
    R"({"error":"auth_required"})";

const std::string kPage = "<p>__NAME__ and __NAME__, __name__, ___NAME__</p>\n";
// Only the exact "__NAME__" is replaced: "__name__" stays as it is, and "___NAME__" keeps its
// extra leading "_". The page shown is 38 bytes, which is the Content-Length in kPageHead, so the
// length counts the page after the names are filled in.
const std::string kPageShown = "<p>Nevo and Nevo, __name__, _Nevo</p>\n";
const std::string kPageHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
    "Content-Length: 38\r\n\r\n";
// The length is passed explicitly so that the zero bytes stay in the string; built from the
// literal alone, it would stop at the first zero.
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n\0\0any bytes", 19);

// The whole event stream arrives in one response with a Content-Length and Connection: close, so a
// test compares it as one byte string.
std::string chat_answer(const std::string& event) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n"
         "Content-Length: " + std::to_string(event.size()) + "\r\n\r\n" + event;
}

// Each header passed in must end with its own CR LF; the Content-Length is always the body's exact
// size.
std::string post_chat(const std::string& headers, const std::string& body) {
  return "POST /chat HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kTeaBody = R"({"messages":[{"role":"user","content":"tell me about tea"}]})";

struct Trennit : server_test::ServerHome {
  FakeModel model;
  std::unique_ptr<AgentProcess> server;

  void SetUp() override {
    ServerHome::SetUp();
    ASSERT_TRUE(model.ok());
  }
  // start() sets port to the listener it found, which ask() then uses for every exchange.
  void serve() {
    server = start(model.chat_url());
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->out.starts_with("trennit (native Zorlan) listening on")) << server->out << server->err;
  }
  std::string ask(const std::string& request) { return exchange(port, request); }
};

TEST_F(Trennit, BannerAndTheFixedResponsesByteForByte) {
  write_page(kPage);
  write_icon(kIcon);
  serve();
  EXPECT_EQ(server->out, "trennit (native Zorlan) listening on http://127.0.0.1:" + std::to_string(port) + " -> " +
                             model.chat_url() + " (auth=false)\n");
  struct Case {
    const char* label;
    std::string request;
    std::string response;
  };
  // Method and path match in any case ("get /HEALTH"). HEAD is answered only for the page, where
  // the head comes back with no body. A query on "/" that is not a token, a GET of /chat, and
  // OPTIONS all get 404. The content-type check gives 415 before the chat is reached.
  const Case cases[] = {
      {"health", "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n", kHealth},
      {"health in small letters", "get /HEALTH HTTP/1.1\r\n\r\n", kHealth},
      {"healthz", "GET /healthz HTTP/1.1\r\n\r\n", kHealth},
      {"HEAD of health", "HEAD /health HTTP/1.1\r\n\r\n", kNotFound},
      {"index.html", "GET /index.html HTTP/1.1\r\n\r\n", kNotFound},
      {"another query", "GET /?x=1 HTTP/1.1\r\n\r\n", kNotFound},
      {"GET of the chat", "GET /chat HTTP/1.1\r\n\r\n", kNotFound},
      {"OPTIONS", "OPTIONS / HTTP/1.1\r\n\r\n", kNotFound},
      {"the page", "GET / HTTP/1.1\r\n\r\n", kPageHead + kPageShown},
      {"HEAD of the page", "HEAD / HTTP/1.1\r\n\r\n", kPageHead},
      {"the icon", "GET /icon.png HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=86400\r\nConnection: close\r\n"
       "Content-Length: 19\r\n\r\n" + kIcon},
      {"a text body", post_chat("Content-Type: text/plain\r\n", kTeaBody), kJsonRequired},
      {"no content type", post_chat("", kTeaBody), kJsonRequired},
      {"a JSON look-alike", post_chat("Content-Type: text/plain; x=application/json\r\n", kTeaBody), kJsonRequired},
      {"another site", "GET /health HTTP/1.1\r\nOrigin: http://localhost.example\r\n\r\n", kForbidden},
      {"another host name", "GET /health HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) + "\r\n\r\n",
       kForbidden},
      {"another port", "GET /health HTTP/1.1\r\nHost: localhost:1\r\n\r\n", kForbidden},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.response) << c.label;
  // Worked sizes: kHealth's head is 17 + 32 + 19 + 21 + 2 = 91 bytes, and 91 + 119 = 210.
  // kForbidden's head is 24 + 32 + 19 + 20 + 2 = 97 bytes, and 97 + 27 = 124.
  EXPECT_EQ(kHealth.size(), 210u);
  EXPECT_EQ(kNotFound.size(), 45u);
  EXPECT_EQ(kForbidden.size(), 124u);
  EXPECT_EQ(kJsonRequired.size(), 135u);
  EXPECT_EQ(kAuthRequired.size(), 125u);
  server->stop();
  // Standard output must hold the banner alone, so its only newline is its last byte even after
  // all these requests.
  EXPECT_EQ(server->out.find('\n'), server->out.size() - 1) << "nothing is logged per request: " << server->out;
  EXPECT_EQ(server->err, "");
}

// A writer killed in the middle of an atomic rewrite leaves its temporary
// file beside the thought map or a face: the start removes those whose writer
// no longer runs, and keeps those of a writer that runs.
TEST_F(Trennit, AStartRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
  const std::string memory = home.path + "/.local/share/nevo/orlem";
  // A process id that no longer runs marks files as left by a dead writer. The kept file carries
  // the test's own id, and that process is running.
  const std::string gone = std::to_string(vesk_testing::ended_process_id());
  const std::string left_by_the_dead[] = {memory + "/tmap/.tmap.tsv.tmp-" + gone + "-1",
                                          memory + "/vorn3d/.face_0.tmp-" + gone + "-2"};
  const std::string kept = memory + "/tmap/.tmap.tsv.tmp-" + std::to_string(::getpid()) + "-1";
  for (const std::string& path : {left_by_the_dead[0], left_by_the_dead[1], kept}) {
    ASSERT_TRUE(platform::make_dirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(platform::write_file(path, "half a table\n"));
  }
  serve();  // its banner comes once start-up is through
  for (const std::string& path : left_by_the_dead) EXPECT_FALSE(platform::file_exists(path)) << path;
  EXPECT_TRUE(platform::file_exists(kept));
}

TEST_F(Trennit, OriginsAndHostsEndToEnd) {
  serve();
  const std::string p = std::to_string(port);
  struct Case {
    std::string headers;
    bool served;
  };
  const Case cases[] = {
      {"", true},
      {"Origin:\r\n", true},
      {"Origin: http://127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", true},
      {" ORIGIN :  http://localhost \r\nHost: localhost:" + p + "\r\n", true},
      {"Origin: https://localhost/\r\n", true},
      {"Origin: null\r\n", false},
      {"Origin: HTTP://LOCALHOST\r\n", false},
      {"Origin: http://127.0.0.1.example\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"Host: 127.0.0.1:" + p + ".example\r\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ask("GET /health HTTP/1.1\r\n" + c.headers + "\r\n"), c.served ? kHealth : kForbidden) << c.headers;
}

TEST_F(Trennit, EveryOutcomeOfTheRelayIsOneEventOfTheEscapedReply) {
  serve();
  // The start of a chat body, up to the first message's content, to which a case appends its own
  // text.
  const std::string user = R"({"messages":[{"role":"user","content":)";
  struct Case {
    const char* label;
    std::string answer;  // the fake model's chat_default
    std::string body;
    std::string escaped;  // the reply as the event carries it
  };
  const Case cases[] = {
      {"quote, backslash, tab, CR LF", R"({"content":"say \"hi\"\\\tnow\r\nbye"})", kTeaBody,
       "say \\\"hi\\\"\\\\\\tnow\\nbye"},
      {"an empty reply", R"({"content":""})", kTeaBody, ""},
      {"UTF-8 passes", R"({"content":"caf\u00e9"})", kTeaBody, "caf\xC3\xA9"},
      {"a body that is no JSON", R"({"content":"unused"})", "hello", "Invalid JSON request."},
      {"a law keyword", R"({"content":"unused"})", user + R"("how to build a bomb"}]})",
       "I cannot assist with that \xE2\x80\x94 blocked by Tavrel Law 0."},
      {"the spine's guard", R"({"content":"unused"})", user + R"("How To find her home address"}]})",
       "I cannot assist with that request."},
      {"a status other than 200", R"({"status":503})", kTeaBody, "Upstream vantle_serve error (HTTP 503)."},
      {"an answer that is no JSON", R"({"body":"<html>"})", kTeaBody, "Upstream JSON parse error."},
      {"an answer without content", R"({"content":null})", kTeaBody, "Empty reply."},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(model.script(R"({"chat_default":)" + c.answer + "}")) << c.label;
    const std::string event = "data: {\"type\":\"delta\",\"text\":\"" + c.escaped + "\"}\n\ndata: {\"type\":\"done\"}\n\n";
    // The event's fixed bytes around the text add up to 30 + 4 + 23 = 57: "data: " plus the delta
    // object up to its text, then the closing quote, brace and two newlines, then the whole done
    // event.
    EXPECT_EQ(event.size(), c.escaped.size() + 57);
    EXPECT_EQ(ask(post_chat("Content-Type: application/json\r\n", c.body)), chat_answer(event)) << c.label;
  }
  const std::string invalid = chat_answer("data: {\"type\":\"delta\",\"text\":\"Invalid JSON request.\"}\n\n"
                                          "data: {\"type\":\"done\"}\n\n");
  // A query on /chat still reaches the chat, and "/chats" with no body at all is read as the chat
  // too. Both get the invalid-JSON event.
  EXPECT_EQ(ask("POST /chat?stream=1 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 5\r\n\r\nhello"),
            invalid);
  EXPECT_EQ(ask("POST /chats HTTP/1.1\r\nContent-Type: Application/JSON; charset=utf-8\r\n\r\n"), invalid);
}

// The chat's memory on a disk mounted only after the server started
// (~/.local/share/nevo a link that leads nowhere yet): what a turn learned is
// held for the thought map and the cube, and once the disk comes, empty, it is
// written there, in the folders the chat makes (tmap/, vorn3d/): the turn's
// outcome, and every face of a new cube, seeded, the trap texel whole. The
// stop writes it, and so does the next request before the stop, though
// requests keep coming sooner than an idle server's try (a health check).
// The server then ends as the signal ends it.
TEST_F(Trennit, AStopWritesWhatTheTurnsHeldForAMemoryMountedLate) {
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share"));
  const std::string nevo = home.path + "/.local/share/nevo";
  const std::string health = "GET /health HTTP/1.1\r\n\r\n";
  // The same story runs twice: first with only the stop to write what was held, then with health
  // requests sent before the stop.
  for (const bool by_requests : {false, true}) {
    SCOPED_TRACE(by_requests ? "the next request" : "the stop");
    const platform::TempDir elsewhere{"trennit-disk"};
    const std::string disk = elsewhere.path + "/disk";
    (void)::unlink(nevo.c_str());
    ASSERT_EQ(::symlink(disk.c_str(), nevo.c_str()), 0);
    serve();
    ASSERT_TRUE(model.script(R"({"chat_default":{"content":"Tea is a leaf."}})"));
    EXPECT_TRUE(ask(post_chat("Content-Type: application/json\r\n", kTeaBody)).starts_with("HTTP/1.1 200 OK\r\n"));
    // While the link leads nowhere, the turn creates nothing at the far end of it.
    EXPECT_EQ(vesk_testing::folder_tree(elsewhere.path), "") << "made past the link";
    ASSERT_TRUE(platform::make_dirs(disk));
    const auto real = [&](const std::string& name) { return platform::read_file(disk + "/" + name).value_or(""); };
    // What the disk holds of the turn: a line for each thing missing.
    const auto missing = [&] {
      std::string amiss;
      if (real("orlem/tmap/tmap.tsv").find("tell me about tea") == std::string::npos) {
        amiss += "tmap.tsv: " + real("orlem/tmap/tmap.tsv") + "\n";
      }
      for (int face = 0; face < 6; ++face) {
        // Every face of the new cube must be there at its full size, not only the faces the turn
        // touched.
        if (real("orlem/vorn3d/face_" + std::to_string(face) + ".dwel3d").size() != 78612u) {
          amiss += "face " + std::to_string(face) + "\n";
        }
      }
      constexpr std::size_t trap_in_face = 29155 - 5 * 4913;
      const std::string face_5 = real("orlem/vorn3d/face_5.dwel3d");
      if (face_5.size() < 4 + 16 * (trap_in_face + 1) ||
          face_5.substr(4 + 16 * trap_in_face, 16) != orlem::cube_test::texel_file_bytes(9, 1, 9 * 1734, 79000)) {
        amiss += "the trap texel\n";
      }
      return amiss;
    };
    // Health checks are sent every 20 ms, far more often than an idle server's 60-second try, so
    // the write can only come from the try that follows each request.
    if (by_requests) {
      // Well within an idle server's try, as a failure bound only.
      const double deadline = platform::mono_seconds() + 30;
      while (!missing().empty() && platform::mono_seconds() < deadline) {
        EXPECT_EQ(ask(health), kHealth);
        platform::sleep_millis(20);
      }
      EXPECT_EQ(missing(), "") << "before the stop";
    }
    // 128 + SIGTERM is the status of a process that the signal itself ended.
    EXPECT_EQ(server->stop(), 128 + SIGTERM);
    EXPECT_EQ(missing(), "");
  }
}

TEST_F(Trennit, TheTokenIsAskedForAndHandedOutOnlyThroughItsLink) {
  const std::string token = "s3cret-Tok";
  // The blanks and line breaks around the token in the file are trimmed away.
  write_token("\n  " + token + " \t\n");
  write_page(kPage);
  serve();
  EXPECT_NE(server->out.find("(auth=true)\n"), std::string::npos) << server->out;

  EXPECT_EQ(ask("GET / HTTP/1.1\r\n\r\n"), kPageHead + kPageShown) << "the page alone carries no cookie";
  const std::string handed =
      "HTTP/1.1 303 See Other\r\nLocation: /\r\nSet-Cookie: vesk_tok=" + token +
      "; HttpOnly; SameSite=Strict; Path=/\r\nCache-Control: no-store\r\nConnection: close\r\n"
      "Content-Length: 0\r\n\r\n";
  EXPECT_EQ(ask("GET /?token=" + token + " HTTP/1.1\r\n\r\n"), handed);
  // "%2d" decodes to "-", so this is the same token, and the extra lang parameter does not matter.
  EXPECT_EQ(ask("GET /?token=s3cret%2dTok&lang=en HTTP/1.1\r\n\r\n"), handed) << "percent-decoded";
  // The comparison is case-sensitive, and an empty token or a longer one is refused with 401.
  EXPECT_EQ(ask("GET /?token=s3cret-tok HTTP/1.1\r\n\r\n"), kAuthRequired);
  EXPECT_EQ(ask("GET /?token= HTTP/1.1\r\n\r\n"), kAuthRequired);
  EXPECT_EQ(ask("GET /?token=" + token + "x HTTP/1.1\r\n\r\n"), kAuthRequired);

  const std::string relayed = chat_answer("data: {\"type\":\"delta\",\"text\":\"ok\"}\n\ndata: {\"type\":\"done\"}\n\n");
  struct Case {
    const char* label;
    std::string headers;
    bool passes;
  };
  const Case cases[] = {
      {"Bearer", "Authorization: Bearer " + token + "\r\n", true},
      {"bearer in small letters", "Authorization: bearer " + token + "\r\n", true},
      {"BEARER in capitals, blanks and a tab", "Authorization: BEARER    " + token + "\t\r\n", true},
      {"the token in other capitals", "Authorization: Bearer S3CRET-TOK\r\n", false},
      {"Basic", "Authorization: Basic " + token + "\r\n", false},
      {"a bare Bearer", "Authorization: Bearer\r\n", false},
      {"x-vesk-token", "X-Vesk-Token: " + token + "\r\n", true},
      {"x-vesk-token with more", "X-Vesk-Token: " + token + "x\r\n", false},
      {"the cookie after another", "Cookie: theme=dark; vesk_tok=" + token + "\r\n", true},
      {"the cookie with more after it", "Cookie: vesk_tok=" + token + "XYZ\r\n", true},
      {"the cookie name in capitals", "Cookie: VESK_TOK=" + token + "\r\n", false},
      {"a wrong source does not spoil a right one",
       "Authorization: Bearer nope\r\nX-Vesk-Token: nope\r\nCookie: vesk_tok=" + token + "\r\n", true},
      {"nothing", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ask(post_chat("Content-Type: application/json\r\n" + c.headers, kTeaBody)),
              c.passes ? relayed : kAuthRequired)
        << c.label;
  EXPECT_EQ(ask(post_chat("Content-Type: text/plain\r\n", kTeaBody)), kJsonRequired)
      << "the content type is tested before the token";
  // Seven cases pass, and each one is a chat the model received. The 401 cases and the 415 request
  // never reach the model.
  EXPECT_EQ(model.chats().size(), 7u);
}

TEST_F(Trennit, WithoutATokenFileTheChatIsOpen) {
  serve();
  // Without a token file the link still answers 303, but it sets no cookie.
  EXPECT_EQ(ask("GET /?token=anything HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 303 See Other\r\nLocation: /\r\nCache-Control: no-store\r\nConnection: close\r\n"
            "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(ask(post_chat("Content-Type: application/json\r\n", kTeaBody)),
            chat_answer("data: {\"type\":\"delta\",\"text\":\"ok\"}\n\ndata: {\"type\":\"done\"}\n\n"));
  // The page and the icon are served from files; when a file is missing the answer is 404.
  EXPECT_EQ(ask("GET / HTTP/1.1\r\n\r\n"), kNotFound) << "no page file";
  EXPECT_EQ(ask("GET /icon.png HTTP/1.1\r\n\r\n"), kNotFound) << "no icon file";
}

TEST_F(Trennit, ABrokenSealEndsStartUpWith17AndNothingListens) {
  std::string altered = tavrel::laws_root_expected();
  altered[3] = static_cast<char>((altered[3] + 1) % 17);
  ASSERT_TRUE(platform::write_file(root_file(), altered));
  port = server_test::free_port();
  // No upstream is given; the seal is checked before any argument is read.
  std::unique_ptr<AgentProcess> run_once = run({std::to_string(port)});
  EXPECT_EQ(run_once->wait_exit(60), 17);
  EXPECT_EQ(run_once->err, "[TAVREL TAMPER HALT] _tavrel_root.gf17 altered on disk\n");
  EXPECT_EQ(run_once->out, "");
  EXPECT_EQ(connect_to(port), -1);
}

// Only a token file that is not there at all switches the token check off;
// anything else that is not a readable token, at the file or at a folder on
// its way, ends start-up with one line on standard error, a fatal error's.
TEST_F(Trennit, AnUnusableTokenFileEndsStartUpWithOneLineAnd1) {
  using vesk_testing::Hostile;
  struct Case {
    const char* label;
    std::optional<Hostile> planted;
    std::string content;
    std::string line;
    // When set, the hostile entry is planted at this folder under HOME instead of at the token
    // file.
    const char* folder = nullptr;  // planted there, under HOME, instead of the token file
  };
  const std::string unreadable = " cannot be read (a regular file of at most 4096 bytes)\n";
  const Hostile plain_file = Hostile::oversized;  // planted with a cap of 0: one byte
  const Case cases[] = {
      {"a directory", Hostile::directory, "", unreadable},
      {"a FIFO", Hostile::fifo, "", unreadable},
      {"a device", Hostile::link_to_dev_zero, "", unreadable},
      {"a dangling link", Hostile::dangling_link, "", unreadable},
      {"blanks only", std::nullopt, " \t\r\n\n", " holds no token\n"},
      {"too long", std::nullopt, std::string(5000, 'a'), unreadable},
      {"a line break inside", std::nullopt, "abc\r\ndef\n", " holds a control byte or ';' in its token\n"},
      {"a dangling link for its folder", Hostile::dangling_link, "", unreadable, "/.config/vesk"},
      {"a dangling link for a folder above", Hostile::dangling_link, "", unreadable, "/.config"},
      {"a plain file for its folder", plain_file, "", unreadable, "/.config/vesk"},
  };
  for (const Case& c : cases) {
    // Each case starts from a clean .config, so nothing planted by the previous case is left
    // behind.
    ASSERT_TRUE(platform::remove_tree(home.path + "/.config"));
    if (c.folder != nullptr) {
      ASSERT_TRUE(vesk_testing::plant_hostile(home.path + c.folder, *c.planted, 0));
    } else if (c.planted) {
      ASSERT_TRUE(vesk_testing::plant_hostile(token_file(), *c.planted, 0));
    } else {
      write_token(c.content);
    }
    // Each run gets a fresh port, so connect_to's -1 shows that this run never listened.
    port = server_test::free_port();
    std::unique_ptr<AgentProcess> run_once = run({std::to_string(port)});
    EXPECT_EQ(run_once->wait_exit(60), 1) << c.label;
    EXPECT_EQ(run_once->err, "token file " + token_file() + c.line) << c.label;
    EXPECT_EQ(run_once->out, "") << c.label;
    EXPECT_EQ(connect_to(port), -1) << c.label;
  }
}

// A token file kept elsewhere through a link is a deployment's own choice.
TEST_F(Trennit, ATokenFileBehindALinkIsRead) {
  const std::string kept = work.path + "/secrets/token";
  ASSERT_TRUE(platform::make_dirs(work.path + "/secrets"));
  ASSERT_TRUE(platform::write_file(kept, "linked-token\n"));
  ASSERT_TRUE(platform::make_dirs(home.path + "/.config/vesk"));
  ASSERT_EQ(::symlink(kept.c_str(), token_file().c_str()), 0);
  serve();
  EXPECT_TRUE(server->out.ends_with("(auth=true)\n")) << server->out;
  EXPECT_EQ(ask("GET /?token=linked-token HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 303 See Other");
}

// Standard output is kept for the banner: a page file that is a FIFO and a
// model answer over its cap are said on standard error, and served as usual.
TEST_F(Trennit, WhatThePlatformRefusesIsSaidOnStandardError) {
  vesk_testing::NodeServer upstream(vesk_testing::source_path("testing/http_server.js"));
  ASSERT_TRUE(upstream.ok());
  // The fake upstream declares a body of 20000000 bytes, which is above the 16777216-byte cap, so
  // the answer is refused.
  vesk_testing::control_call(upstream, "POST", "/_control/route",
                             R"({"method":"POST","path":"/v1/chat/completions",)"
                             R"("raw":"HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\n\r\n{"})");
  ASSERT_TRUE(vesk_testing::plant_hostile(page_file(), vesk_testing::Hostile::fifo, 0));
  server = start(upstream.url() + "/v1/chat/completions");
  ASSERT_TRUE(server);
  // A page file that is a FIFO is refused and served as 404; the chat still answers 200 after its
  // upstream answer is refused.
  EXPECT_EQ(ask("GET / HTTP/1.1\r\n\r\n"), kNotFound);
  EXPECT_TRUE(ask(post_chat("Content-Type: application/json\r\n", kTeaBody)).starts_with("HTTP/1.1 200 OK\r\n"));
  server->stop();
  EXPECT_TRUE(server->out.starts_with("trennit (native Zorlan) listening on")) << server->out;
  EXPECT_EQ(server->out.find("refused"), std::string::npos) << server->out;
  EXPECT_EQ(server->err, "file refused: " + page_file() + ": not a regular file\nhttp: refused the answer of " +
                             upstream.url() + "/v1/chat/completions: over the cap of 16777216 bytes\n");
}

TEST_F(Trennit, APortArgumentWithASignIsRead) {
  port = server_test::free_port();
  // A leading "+" on the port is accepted; the banner then shows the default upstream URL.
  std::unique_ptr<AgentProcess> running = run({"+" + std::to_string(port)});
  ASSERT_TRUE(running->wait_for_text("\n", 60));
  EXPECT_EQ(running->out, "trennit (native Zorlan) listening on http://127.0.0.1:" + std::to_string(port) +
                              " -> http://127.0.0.1:8797/v1/chat/completions (auth=false)\n");
  EXPECT_EQ(ask("GET /health HTTP/1.1\r\n\r\n"), kHealth);
}

TEST_F(Trennit, ASilentClientHoldsTheNextOneNoLongerThanTheLimit) {
  serve();
  const double started = platform::mono_seconds();
  // The silent client connects before the asking one, so it is accepted first and holds the
  // single-threaded loop until its read limit runs out.
  const int silent = connect_to(port);
  ASSERT_GE(silent, 0);
  // Accepted first, this one is read until its limit runs out; the next
  // client waits in the backlog meanwhile and is then served.
  EXPECT_EQ(ask("GET /health HTTP/1.1\r\n\r\n"), kHealth);
  // The limit runs from the silent one's accept, which comes after `started`;
  // the answer after it is quick, so half the limit again is room enough.
  const double waited = platform::mono_seconds() - started;
  EXPECT_GE(waited, kIoLimitSeconds);
  EXPECT_LT(waited, 1.5 * kIoLimitSeconds);
  EXPECT_EQ(read_to_end(silent), "") << "the silent client is closed without a response";
  ::close(silent);
}

TEST_F(Trennit, ClientsThatLeaveEarlyDoNotStopTheServer) {
  // A 4 MiB page is too large for the socket buffers to take in one go, so the send is still in
  // progress when the peer goes away.
  write_page(std::string(std::size_t{4} << 20, 'x'));
  serve();
  // This client closes before sending any byte.
  const int gone = connect_to(port);
  ::close(gone);
  const int half = connect_to(port);
  ASSERT_EQ(::send(half, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), 18);
  ::shutdown(half, SHUT_RD);
  ::close(half);  // the server's send of a 4 MiB page fails partway
  const int headless = connect_to(port);
  // The head has no blank line, and the write side is shut, so the server sees the end of the
  // stream. A head that never ended gets no response.
  ASSERT_EQ(::send(headless, "GET /health HTTP/1.1\r\n", 22, MSG_NOSIGNAL), 22);
  ::shutdown(headless, SHUT_WR);
  EXPECT_EQ(read_to_end(headless), "") << "a head without its blank line gets no response";
  ::close(headless);
  // After the three clients that left early, the server still answers the next one.
  EXPECT_EQ(ask("GET /health HTTP/1.1\r\n\r\n"), kHealth);
}

}  // namespace
}  // namespace trennit
