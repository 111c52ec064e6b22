/*
 * Tests the libcurl HTTP client against a JavaScript test server that answers by routes set
 * through its control endpoints and records every request it gets, headers as name and value pairs
 * and body in base64. HttpClientTest starts one such server per test. add_route sets routes,
 * requests() reads the record back, and recorded_headers and recorded_body pick the record apart.
 * The tests cover the methods, headers and bodies sent, form uploads, chunked answers, body caps,
 * deadlines, the idle hook, stops, streams, and kept connections with their reuse and retry.
 * HttpsTest makes throwaway CAs and server certificates with the openssl command and points
 * SSL_CERT_FILE at one CA to check certificate and host name verification.
 */
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/tls_trust.h"
#include "platform/wait_stop.h"
#include "testing/test_server.h"

namespace platform {
namespace {

using vesk_testing::control_call;
using vesk_testing::NodeServer;
using vesk_testing::ScopedEnv;
using vesk_testing::source_path;

// Monotonic seconds as a double, so tests can subtract two readings and compare the result with
// fractional bounds such as 1.9; wall-clock changes do not move it.
double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every header of that name (any case) in a recorded request.
std::vector<std::string> recorded_headers(const JsonValue& request, std::string_view name) {
  std::vector<std::string> values;
  // A missing member, or one that is not an array, gives an empty list; callers then see "no such
  // header" rather than a crash.
  const JsonValue* headers = json_member_of(request, "headers", JsonKind::array);
  if (!headers) return values;
  for (const JsonValue& pair : headers->items) {
    // Entries that are not exactly a name and value pair are skipped instead of being indexed out
    // of range.
    if (pair.items.size() != 2) continue;
    std::string key = pair.items[0].text;
    // Both sides are lowercased through unsigned char, so bytes above 127 never reach tolower as
    // negative values; "Content-Length" then matches "content-length".
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string wanted(name);
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == wanted) values.push_back(pair.items[1].text);
  }
  return values;
}

std::string recorded_body(const JsonValue& request) {
  // The server sends the body in base64 so NUL and high bytes survive the JSON.
  std::optional<std::string> text = json_string_member(request, "body_base64");
  // A marker text rather than "" keeps a lost body from passing as an empty one in the GET and
  // empty-POST rows.
  if (!text) return "<missing>";
  return base64_decode(*text).value_or("<bad base64>");
}

// gtest builds a new fixture for each test, so each test starts with its own server, an empty
// record and no routes.
class HttpClientTest : public ::testing::Test {
 protected:
  // A server that did not start stops the test here rather than in every later control call.
  void SetUp() override { ASSERT_TRUE(server.ok()) << "the test server did not start"; }

  void add_route(const std::string& route_json) {
    // An empty control answer counts as failure, and the route JSON is printed with it so the bad
    // route can be seen.
    ASSERT_NE(control_call(server, "POST", "/_control/route", route_json), "") << route_json;
  }

  std::vector<JsonValue> requests() {
    // An answer that does not parse, or is not an array, gives an empty list; the size assertions
    // in the tests then fail on it.
    std::optional<JsonValue> all = json_parse(control_call(server, "GET", "/_control/requests"));
    if (!all || all->kind != JsonKind::array) return {};
    return all->items;
  }

  // A GET to a path on the test server, with a 10 s deadline instead of the 30 s default so that a
  // hang fails sooner.
  HttpResponse get(const std::string& path, int64_t deadline_ms = 10000) {
    HttpRequest request;
    request.url = server.url() + path;
    request.deadline_ms = deadline_ms;
    return http_request(request);
  }

  // A stream of an answer that never ends, read up to its first chunk.
  HttpStreamHandle open_endless_stream(std::string& body) {
    // The route sends one chunk and leaves the answer open, so the stream stays unfinished until
    // the caller drops it.
    add_route(R"({"path":"/endless","chunked":["first"],"end":false})");
    HttpRequest request;
    request.url = server.url() + "/endless";
    HttpStreamHandle stream = http_stream_open(request);
    // Steps until the first chunk lands or the stream ends; 500 steps of at most 20 ms each bound
    // this at about 10 s.
    for (int i = 0; i < 500 && body.empty() && http_stream_step(*stream, body); ++i) {
    }
    return stream;
  }

  NodeServer server{source_path("testing/http_server.js")};
};

// One method case: content_length is the exact header text the server must record, e.g. "7" for
// the seven-byte binary body.
struct MethodRow {
  const char* label;
  const char* method;
  std::string body;
  const char* content_length;  // nullptr: no Content-Length may be sent
};

TEST_F(HttpClientTest, SendsEachMethodWithItsBodyAndTheConnectionRules) {
  add_route(R"({"method":"*","path":"/echo","status":200,"body":"answer"})");
  // Built with an explicit length because of the embedded NUL; it checks that the body goes out
  // byte for byte.
  const std::string binary("a\0b\r\n\x7f\xff", 7);
  // 2 << 20 is 2097152 bytes, the Content-Length the last row expects.
  const std::string large(2 << 20, 'x');  // libcurl would ask "Expect: 100-continue" for this
  const std::vector<MethodRow> rows = {
      {"GET sends no body", "GET", "", nullptr},
      {"HEAD sends no body and reads none", "HEAD", "", nullptr},
      {"POST keeps every byte", "POST", binary, "7"},
      {"POST of an empty body still says 0", "POST", "", "0"},
      {"PUT", "PUT", "{\"put\":1}", "9"},
      {"PATCH", "PATCH", "patch", "5"},
      {"a large POST asks for no 100-continue", "POST", large, "2097152"},
  };
  for (const MethodRow& row : rows) {
    SCOPED_TRACE(row.label);
    // Clears what the server recorded, so that requests() holds only this row's request and the
    // size check of 1 holds.
    ASSERT_NE(control_call(server, "POST", "/_control/reset"), "");
    add_route(R"({"method":"*","path":"/echo","status":200,"body":"answer"})");
    HttpRequest request;
    request.method = row.method;
    request.url = server.url() + "/echo?q=1";
    // These caller headers clash with the client's rules: the checks below expect Connection to
    // arrive as close and Expect to be missing, while X-Caller passes through unchanged.
    request.header_lines = "X-Caller: yes\r\nConnection: keep-alive\r\nExpect: 100-continue\r\n";
    request.body = row.body;
    request.deadline_ms = 10000;
    HttpResponse response = http_request(request);
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.error, "");
    // A HEAD answer carries no body even though the route gives one.
    EXPECT_EQ(response.body, std::string(row.method) == "HEAD" ? "" : "answer");

    std::vector<JsonValue> seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    const JsonValue& sent = seen[0];
    EXPECT_EQ(json_string_member(sent, "method"), std::string(row.method));
    EXPECT_EQ(json_string_member(sent, "target"), std::string("/echo?q=1"));
    EXPECT_EQ(json_string_member(sent, "http_version"), std::string("1.1"));
    EXPECT_TRUE(recorded_body(sent) == row.body) << "body differs";
    // Exactly one Content-Length with the body's size for the body-carrying methods, none at all
    // for GET and HEAD.
    std::vector<std::string> length = recorded_headers(sent, "Content-Length");
    if (row.content_length) EXPECT_EQ(length, std::vector<std::string>{row.content_length});
    else EXPECT_TRUE(length.empty());
    EXPECT_EQ(recorded_headers(sent, "Connection"), std::vector<std::string>{"close"});
    EXPECT_EQ(recorded_headers(sent, "Accept-Encoding"), std::vector<std::string>{"identity"});
    EXPECT_TRUE(recorded_headers(sent, "Expect").empty());
    EXPECT_TRUE(recorded_headers(sent, "Transfer-Encoding").empty());
    EXPECT_TRUE(recorded_headers(sent, "Content-Type").empty()) << "no body type of libcurl's own";
    EXPECT_EQ(recorded_headers(sent, "X-Caller"), std::vector<std::string>{"yes"});
  }
}

TEST_F(HttpClientTest, KeepsTheFinalAnswersHeadersAndStatus) {
  // x-two's value carries blanks on both sides, which the lookup below trims; names are looked up
  // in a case other than the one sent.
  add_route(R"({"path":"/h","status":201,"headers":[["X-One","a"],["x-two","  b  "]],"body":"made"})");
  HttpResponse response = get("/h");
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "made");
  EXPECT_TRUE(response.headers.starts_with("HTTP/1.1 201")) << response.headers;
  EXPECT_EQ(http_header_value(response.headers, "x-one"), "a");
  EXPECT_EQ(http_header_value(response.headers, "X-TWO"), "b");
  // The server adds Content-Length itself: "made" is 4 bytes.
  EXPECT_EQ(http_header_value(response.headers, "Content-Length"), "4");
}

TEST_F(HttpClientTest, SendsAFileAsTheOnlyPartOfAForm) {
  add_route(R"({"method":"POST","path":"/up","body":"{}"})");
  TempDir dir("formtest");
  ASSERT_FALSE(dir.path.empty());
  // A space in the file name checks that the filename parameter keeps the base name unchanged.
  const std::string picture = dir.path + "/a b.jpg";
  // Ten bytes holding a NUL, a CR LF and a "--", so the part must carry the file raw and the
  // content must not end the part early.
  const std::string bytes("\xff\xd8\0\r\n--x\xff\xd9", 10);
  ASSERT_TRUE(write_file(picture, bytes));

  HttpRequest request;
  request.method = "POST";
  request.url = server.url() + "/up";
  request.header_lines = "Authorization: Bearer t0k\r\n";
  // Set only to show that body is dropped when form_file is given; the expected body below has no
  // trace of it.
  request.body = "never sent";
  request.form_file = HttpFormFile{"image", picture, "image/jpeg"};
  request.deadline_ms = 10000;
  HttpResponse response = http_request(request);
  EXPECT_EQ(response.status, 200) << response.error;

  std::vector<JsonValue> seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  std::vector<std::string> type = recorded_headers(seen[0], "Content-Type");
  ASSERT_EQ(type.size(), 1u);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(type[0].starts_with(prefix)) << type[0];
  // The client picks the boundary, so it is read back from the header and the expected body is
  // built around it.
  const std::string boundary = type[0].substr(prefix.size());
  // Expected layout: opening delimiter, disposition with field name and base file name, part type,
  // blank line, raw bytes, then the closing delimiter ending in "--".
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a b.jpg\""
                           "\r\nContent-Type: image/jpeg\r\n\r\n" +
                           bytes + "\r\n--" + boundary + "--\r\n";
  EXPECT_TRUE(recorded_body(seen[0]) == body) << recorded_body(seen[0]);
  // Content-Length covers the whole multipart body, boundaries included, not just the 10 file
  // bytes.
  EXPECT_EQ(recorded_headers(seen[0], "Content-Length"), std::vector<std::string>{std::to_string(body.size())});
  EXPECT_EQ(recorded_headers(seen[0], "Authorization"), std::vector<std::string>{"Bearer t0k"});
  EXPECT_TRUE(recorded_headers(seen[0], "Expect").empty());

  // A file that is not there sends nothing.
  ASSERT_NE(control_call(server, "POST", "/_control/reset"), "");
  // The same request with a file that does not exist: status 0, an error, and an empty record show
  // that it failed before anything reached the server.
  request.form_file->path = dir.path + "/missing.jpg";
  response = http_request(request);
  EXPECT_EQ(response.status, 0);
  EXPECT_NE(response.error, "");
  EXPECT_TRUE(requests().empty());
}

TEST_F(HttpClientTest, DecodesAChunkedBody) {
  // Three chunks 50 ms apart; the body joins them while the header block still says chunked.
  add_route(R"({"path":"/c","chunked":["hello ","chunked ","world"],"chunk_delay_ms":50})");
  HttpResponse response = get("/c");
  EXPECT_EQ(response.status, 200) << response.error;
  EXPECT_EQ(http_header_value(response.headers, "transfer-encoding"), "chunked");
  EXPECT_EQ(response.body, "hello chunked world");
}

TEST_F(HttpClientTest, DoesNotFollowARedirect) {
  // If the client followed the 301, the body would read "followed" and the server would record two
  // requests.
  add_route(R"({"path":"/old","status":301,"headers":{"Location":"/new"},"body":"moved"})");
  add_route(R"({"path":"/new","body":"followed"})");
  HttpResponse response = get("/old");
  EXPECT_EQ(response.status, 301);
  EXPECT_EQ(response.body, "moved");
  EXPECT_EQ(http_header_value(response.headers, "location"), "/new");
  EXPECT_EQ(requests().size(), 1u);
}

// Each caller names the longest answer it takes; a longer one fails with one
// log line, whether its length was announced or it came in chunks.
TEST_F(HttpClientTest, AnAnswerOverTheCallersCapFailsWithOneLine) {
  add_route(R"({"path":"/sized","body":"0123456789"})");
  add_route(R"({"path":"/chunks","chunked":["01234","56789","x"]})");
  struct Case {
    const char* label;
    const char* method;
    const char* path;
    std::size_t cap;
    int status;
    const char* body;
  };
  // A body equal to the cap passes: 10 bytes with cap 10 succeeds and cap 9 fails; the chunks make
  // 11 bytes, so cap 11 passes and cap 10 fails on the third chunk. HEAD announces 10 bytes yet
  // reads none, so cap 1 does not matter.
  const Case cases[] = {
      {"at the cap", "GET", "/sized?token=secret", 10, 200, "0123456789"},
      {"announced over the cap", "GET", "/sized?token=secret", 9, 0, ""},
      {"chunks at the cap", "GET", "/chunks", 11, 200, "0123456789x"},
      {"chunks over the cap", "GET", "/chunks", 10, 0, ""},
      {"HEAD names a length but brings no body", "HEAD", "/sized", 1, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest request;
    request.method = c.method;
    request.url = server.url() + c.path;
    request.max_body_bytes = c.cap;
    // The refusal log goes to stdout, so it is captured per case to check for exactly one line, or
    // for none on success.
    testing::internal::CaptureStdout();
    const HttpResponse response = http_request(request);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(response.status, c.status) << response.error;
    EXPECT_EQ(response.body, c.body);
    const std::string over = "over the cap of " + std::to_string(c.cap) + " bytes";
    if (c.status == 0) {
      EXPECT_EQ(response.error, "answer " + over);
      // The address in the log drops the query string: "/sized?token=secret" is logged as the
      // server URL plus "/sized", so the token stays out of the log.
      const std::string address = server.url() + std::string(c.path).substr(0, std::string(c.path).find('?'));
      EXPECT_EQ(log, "http: refused the answer of " + address + ": " + over + "\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(HttpClientTest, AnAnswerCutShortIsNoAnswer) {
  // The answer promises 100 bytes yet brings 9; the partial body is not handed back as an answer.
  add_route(R"({"path":"/cut","raw":"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"})");
  HttpResponse response = get("/cut");
  EXPECT_EQ(response.status, 0);
  EXPECT_NE(response.error, "");
}

TEST_F(HttpClientTest, ASilentServerEndsAtTheDeadline) {
  add_route(R"({"path":"/silent","silent":true})");
  const double started = steady_seconds();
  HttpResponse response = get("/silent", 2000);
  const double took = steady_seconds() - started;
  EXPECT_EQ(response.status, 0);
  EXPECT_NE(response.error, "");
  // 1.9 s for a 2000 ms deadline leaves 0.1 s of slack and shows that the wait lasted about as
  // long as the deadline.
  EXPECT_GE(took, 1.9);
  // The server never answers: any end at all is the deadline's; the bound only
  // keeps a broken deadline from passing after a long hang.
  EXPECT_LT(took, vesk_testing::patience_s);
}

TEST_F(HttpClientTest, TheIdleHookKeepsRunningThroughALongWait) {
  add_route(R"({"path":"/silent","silent":true})");
  std::vector<double> calls;
  // The hook records the time of each call; it is cleared right after the request so later tests
  // do not run it.
  set_idle_hook([&calls] { calls.push_back(steady_seconds()); });
  const double started = steady_seconds();
  HttpResponse response = get("/silent", 10000);
  const double ended = steady_seconds();
  set_idle_hook({});

  EXPECT_EQ(response.status, 0);
  // 9.9 s shows that the 10 s deadline ended the wait, not some other failure.
  EXPECT_GE(ended - started, 9.9);
  ASSERT_FALSE(calls.empty());
  // Bounds are loose on purpose: the point is that no stretch of the wait went
  // without the hook, not how fast the loop turns.
  double widest_gap = calls.front() - started;
  // The widest gap also counts the stretch from the start to the first call and, below, from the
  // last call to the end, so a silent stretch at either end is caught.
  for (std::size_t i = 1; i < calls.size(); ++i) widest_gap = std::max(widest_gap, calls[i] - calls[i - 1]);
  widest_gap = std::max(widest_gap, ended - calls.back());
  EXPECT_LT(widest_gap, 1.0);
  // A 10 s wait in slices of at most 20 ms gives at least about 500 calls; 100 is a loose floor.
  EXPECT_GT(calls.size(), 100u);
}

struct RefusedRow {
  const char* label;
  // A string, so that a method outside the five allowed, such as DELETE, can be listed.
  std::string method;
  std::string url;
  int64_t deadline_ms;
};

TEST(HttpClient, RequestsThatCannotBeMadeGiveStatusZeroAndAnError) {
  // A bound socket that does not listen: connections to its port are refused.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the system pick a free port; getsockname then reads back
  // which one.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // The socket stays bound until the end, so no other listener takes the port while the rows run.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  // Each row fails before any answer: a refused connection, schemes other than http and https, an
  // empty host, a method outside the five allowed, and a 0 ms deadline.
  const std::vector<RefusedRow> rows = {
      {"refused connection", "GET", closed + "/", 5000},
      {"file URL", "GET", "file:///etc/hostname", 5000},
      {"other scheme", "GET", "ftp://127.0.0.1:1/", 5000},
      {"no host", "GET", "http://", 5000},
      {"unsupported method", "DELETE", closed + "/", 5000},
      {"no time left", "GET", closed + "/", 0},
  };
  for (const RefusedRow& row : rows) {
    SCOPED_TRACE(row.label);
    HttpRequest request;
    request.method = row.method;
    request.url = row.url;
    request.deadline_ms = row.deadline_ms;
    HttpResponse response = http_request(request);
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error, "");
  }
  // Closed only after every row, so the port stays bound and refused throughout.
  close(holder);
}

struct HeaderRow {
  const char* label;
  std::string name;
  std::string expected;
};

TEST(HttpHeaderValue, FindsTheFirstHeaderOfTheNameTrimmed) {
  // The status line holds colons; a lookup that took it for a header named "HTTP/1.1 302 Found"
  // would return "see: below", and the last row checks that it does not. Location appears twice,
  // and the first one wins.
  const std::string headers =
      "HTTP/1.1 302 Found: see: below\r\n"
      "Location:/first\r\n"
      "location: /second\r\n"
      "X-Blank:   \t padded \t \r\n"
      "X-Empty:\r\n"
      "\r\n";
  const std::vector<HeaderRow> rows = {
      {"any case, no blank after the colon", "LOCATION", "/first"},
      {"blanks and tabs trimmed", "x-blank", "padded"},
      {"empty value", "X-Empty", ""},
      {"absent", "X-None", ""},
      {"the status line is no header", "HTTP/1.1 302 Found", ""},
  };
  for (const HeaderRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(http_header_value(headers, row.name), row.expected);
  }
}

TEST_F(HttpClientTest, AStreamIsReadStepByStepAsItArrives) {
  // Chunks 300 ms apart while each step waits at most 20 ms, so the body grows in three separate
  // jumps over many steps.
  add_route(R"({"path":"/slow","chunked":["one ","two ","three"],"chunk_delay_ms":300})");
  HttpRequest request;
  request.method = "POST";
  request.url = server.url() + "/slow";
  request.body = "{}";
  HttpStreamHandle stream = http_stream_open(request);
  ASSERT_TRUE(stream);
  std::string body;
  std::vector<std::string> seen_growth;
  int steps = 0;
  // 2000 steps of at most 20 ms bound the loop at about 40 s if the stream never ends.
  while (steps < 2000) {
    std::size_t before = body.size();
    bool more = http_stream_step(*stream, body);
    ++steps;
    // A snapshot is kept only when a step added bytes, giving one entry per chunk that arrived.
    if (body.size() != before) seen_growth.push_back(body);
    if (!more) break;
  }
  HttpResponse result = http_stream_result(*stream);
  EXPECT_EQ(result.status, 200) << result.error;
  EXPECT_EQ(result.error, "");
  // The result leaves the body empty; the bytes were handed out through body_out.
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(body, "one two three");
  EXPECT_EQ(seen_growth, (std::vector<std::string>{"one ", "one two ", "one two three"}));
  EXPECT_GT(steps, 10) << "each step waits only a short slice";
  EXPECT_FALSE(http_stream_step(*stream, body)) << "a finished stream stays finished";
  EXPECT_EQ(body, "one two three");
}

TEST_F(HttpClientTest, AStreamClosedEarlyDropsTheConnection) {
  std::string body;
  HttpStreamHandle stream = open_endless_stream(body);
  EXPECT_EQ(body, "first");
  HttpResponse so_far = http_stream_result(*stream);
  // The status and headers are known as soon as the first chunk is in, long before the answer
  // would end.
  EXPECT_EQ(so_far.status, 200);
  EXPECT_EQ(http_header_value(so_far.headers, "transfer-encoding"), "chunked");
  stream.reset();

  bool closed = false;
  const double give_up = steady_seconds() + vesk_testing::patience_s;
  // The drop reaches the server on its own schedule, so the record is polled every 50 ms until
  // patience_s runs out.
  while (!closed && steady_seconds() < give_up) {
    std::vector<JsonValue> seen = requests();
    closed = seen.size() == 1 && json_member(seen[0], "client_closed_early") &&
             json_member(seen[0], "client_closed_early")->boolean;
    if (!closed) usleep(50 * 1000);
  }
  EXPECT_TRUE(closed) << "the server never saw the connection drop";
}

// An answer that trickles and never ends is ended by the client's own
// limits: the deadline of the whole request, or the cap on its body.
TEST_F(HttpClientTest, ATricklingAnswerEndsAtTheDeadlineOrTheCap) {
  // 400 chunks of ten bytes each, 50 ms apart, with the answer left open, so only the client's own
  // limits can end it.
  std::string trickle = R"({"path":"/trickle","chunk_delay_ms":50,"end":false,"chunked":[)";
  for (int i = 0; i < 400; ++i) trickle += std::string(i > 0 ? "," : "") + "\"0123456789\"";
  add_route(trickle + "]}");
  struct Case {
    const char* label;
    int64_t deadline_ms;
    std::size_t cap;
    const char* error;  // nullptr: libcurl's own words for the deadline
  };
  const Case cases[] = {
      {"the deadline bounds the whole answer, however it trickles", 1500, kDefaultMaxBodyBytes, nullptr},
      {"the cap ends it long before the deadline", 60000, 95, "answer over the cap of 95 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest request;
    request.url = server.url() + "/trickle";
    request.deadline_ms = c.deadline_ms;
    request.max_body_bytes = c.cap;
    testing::internal::CaptureStdout();
    const double started = steady_seconds();
    const HttpResponse response = http_request(request);
    const double took = steady_seconds() - started;
    // Captured only to keep the cap's log line out of the test output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    if (c.error != nullptr) {
      EXPECT_EQ(response.error, c.error);
    } else {
      EXPECT_NE(response.error, "");
      // 1.4 s rather than 1.5 s leaves slack under the 1500 ms deadline.
      EXPECT_GE(took, 1.4);
    }
    // 400 chunks 50 ms apart would take 20 s.
    EXPECT_LT(took, 15.0);
  }
}

// A stop asked in the middle of a wait ends the request at the next slice,
// and no request starts while it holds.
TEST_F(HttpClientTest, AStopEndsTheWaitAndKeepsNewRequestsFromStarting) {
  add_route(R"({"path":"/silent","silent":true})");
  // Static, so the lambda can read it without a capture.
  static double stop_at = 0;
  stop_at = steady_seconds() + 0.3;
  // The check turns true 0.3 s from now and stays true until it is cleared, so both requests below
  // see it.
  set_wait_stop([] { return steady_seconds() >= stop_at; });
  const HttpResponse stopped = get("/silent", 60000);
  const double ended = steady_seconds();
  // Sent while the stop still holds: it ends as "stopped", and the count of 1 below shows that it
  // never reached the server.
  const HttpResponse next = get("/silent", 60000);
  set_wait_stop(nullptr);

  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.error, "stopped");
  EXPECT_LT(ended - stop_at, 1.0) << "heard within a second of the stop";
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.error, "stopped");
  EXPECT_EQ(requests().size(), 1u) << "the later request never went out";
}

// The connection numbers the server gave the requests to a path, in order.
std::vector<int64_t> connections_of(const std::vector<JsonValue>& seen, const std::string& path) {
  std::vector<int64_t> numbers;
  for (const JsonValue& request : seen) {
    // A request recorded without a connection number shows up as -1.
    if (json_string_member(request, "path") == path) numbers.push_back(json_int_member(request, "connection").value_or(-1));
  }
  return numbers;
}

// The model servers' connection stays open from one request to the next; a
// server that is not kept gets a connection per request, as before. The
// routes are set before the server is kept, so its first request opens the
// kept connection (control calls to a kept server use it too).
TEST_F(HttpClientTest, AKeptServersConnectionIsReusedAndOthersAreNot) {
  // A second server that is never kept, to compare against.
  NodeServer other{source_path("testing/http_server.js")};
  ASSERT_TRUE(other.ok());
  add_route(R"({"path":"/m","body":"ok"})");
  ASSERT_NE(control_call(other, "POST", "/_control/route", R"({"path":"/m","body":"ok"})"), "");
  // The kept server is known by its scheme, host and port, so this path still keeps every request
  // to the test server.
  http_keep_connections_to(server.url() + "/v1/chat/completions");
  for (int i = 0; i < 3; ++i) {
    for (const std::string& base : {server.url(), other.url()}) {
      HttpRequest request;
      // The middle round uses POST, so a request with a body also has to go over the kept
      // connection.
      request.method = i == 1 ? "POST" : "GET";
      request.url = base + "/m";
      request.body = "{}";
      const HttpResponse response = http_request(request);
      EXPECT_EQ(response.status, 200) << response.error;
      EXPECT_EQ(response.body, "ok");
    }
  }
  const std::vector<JsonValue> kept = requests();
  const std::vector<int64_t> kept_connections = connections_of(kept, "/m");
  ASSERT_EQ(kept_connections.size(), 3u);
  EXPECT_EQ(kept_connections[1], kept_connections[0]);
  EXPECT_EQ(kept_connections[2], kept_connections[0]);
  // No request to the kept server carries Connection: close, while every request to the other
  // server does.
  for (const JsonValue& request : kept) EXPECT_TRUE(recorded_headers(request, "Connection").empty());

  std::optional<JsonValue> others = json_parse(control_call(other, "GET", "/_control/requests"));
  ASSERT_TRUE(others);
  const std::vector<int64_t> other_connections = connections_of(others->items, "/m");
  ASSERT_EQ(other_connections.size(), 3u);
  EXPECT_NE(other_connections[1], other_connections[0]);
  EXPECT_NE(other_connections[2], other_connections[1]);
  for (const JsonValue& request : others->items)
    EXPECT_EQ(recorded_headers(request, "Connection"), std::vector<std::string>{"close"});
}

// A kept connection may be gone when the next request comes: closed by the
// server while idle, or dropped with the request unanswered. The request is
// then sent once more on a fresh connection, and only a reused connection is
// tried again: a fresh one that fails is a failed request.
TEST_F(HttpClientTest, AKeptConnectionThatIsGoneIsReplacedOnce) {
  // This server closes the connection after /first's answer, so the first /after has to open a new
  // one.
  add_route(R"({"path":"/first","body":"one","close_after":true})");
  add_route(R"({"path":"/after","body":"two"})");
  add_route(R"({"path":"/dropped","body":"second try"})");
  // The test expects the first /dropped request to be cut unanswered on the reused connection and
  // the resend to get "second try".
  add_route(R"({"path":"/dropped","close_without_answer":true,"times":1})");
  add_route(R"({"path":"/fresh","close_without_answer":true})");
  http_keep_connections_to(server.url());

  const std::vector<std::pair<std::string, std::string>> steps = {
      {"/first", "one"}, {"/after", "two"}, {"/after", "two"}, {"/dropped", "second try"}};
  for (const auto& [path, body] : steps) {
    SCOPED_TRACE(path);
    const HttpResponse response = get(path);
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.body, body);
  }
  std::vector<JsonValue> seen = requests();
  const std::vector<int64_t> first = connections_of(seen, "/first");
  const std::vector<int64_t> after = connections_of(seen, "/after");
  const std::vector<int64_t> dropped = connections_of(seen, "/dropped");
  ASSERT_EQ(first.size(), 1u);
  // The second /after reuses the connection that the first opened.
  ASSERT_EQ(after.size(), 2u) << "the closed connection took no request";
  EXPECT_NE(after[0], first[0]);
  EXPECT_EQ(after[1], after[0]);
  ASSERT_EQ(dropped.size(), 2u) << "sent once more, and only once";
  // The resend went over a new connection, not the one that was cut.
  EXPECT_NE(dropped[1], dropped[0]);

  // The connection that carried the last control call is closed, so the
  // next request opens a fresh one: its failure stands.
  add_route(R"({"path":"/bye","body":"bye","close_after":true})");
  EXPECT_EQ(get("/bye").status, 200);
  // /fresh drops every request; with no connection left open after /bye it goes out on a fresh
  // one, is not retried, and is recorded once with status 0.
  const HttpResponse failed = get("/fresh");
  EXPECT_EQ(failed.status, 0);
  EXPECT_NE(failed.error, "");
  EXPECT_EQ(connections_of(requests(), "/fresh").size(), 1u);
}

// Every connection a kept server's requests open is counted; a request that
// may only reuse one opens none: where none is left open (the server closed
// the last one, as a restarted server has) it fails at once and nothing
// reaches the server. A server that is not kept is counted as none and opens
// a connection for every request.
TEST_F(HttpClientTest, AReuseOnlyRequestOpensNoConnectionAndEveryOpenedOneIsCounted) {
  add_route(R"({"path":"/m","body":"ok"})");
  add_route(R"({"path":"/last","body":"bye","close_after":true})");
  const auto send = [this](const std::string& path, bool reuse_only) {
    HttpRequest request;
    request.url = server.url() + path;
    request.reuse_only = reuse_only;
    return http_request(request);
  };
  // Before the server is kept, reuse_only has no effect: the request opens its own connection, and
  // nothing is counted.
  EXPECT_EQ(send("/m", true).status, 200);
  EXPECT_EQ(http_connections_opened(server.url()), 0u);

  http_keep_connections_to(server.url());
  struct Row {
    const char* label;
    const char* path;
    bool reuse_only;
    int status;
    uint64_t opened;  // connections opened by the row's request
  } rows[] = {
      {"the first request opens one", "/m", false, 200, 1},
      {"reused", "/m", true, 200, 0},
      {"reused, and closed by the server after its answer", "/last", true, 200, 0},
      {"none left open", "/m", true, 0, 0},
      {"opened anew", "/m", false, 200, 1},
      {"reused again", "/m", true, 200, 0},
  };
  // Starts at 1 for the /m request sent before the server was kept.
  int answered = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Read through a URL with another path; it names the same server's counter, since only scheme,
    // host and port count.
    const uint64_t before = http_connections_opened(server.url() + "/v1/chat/completions");
    const HttpResponse response = send(row.path, row.reuse_only);
    EXPECT_EQ(response.status, row.status) << response.error;
    if (row.status == 0) {
      EXPECT_EQ(response.error, kNoConnectionToReuse);
    }
    if (row.status == 200 && std::string(row.path) == "/m") ++answered;
    // Each row must add exactly its own count; the refused row adds none.
    EXPECT_EQ(http_connections_opened(server.url()) - before, row.opened);
  }
  EXPECT_EQ(connections_of(requests(), "/m").size(), static_cast<std::size_t>(answered))
      << "the refused request never reached the server";
}

// A kept server's stream closed early takes its connection with it; the next
// request is answered all the same.
TEST_F(HttpClientTest, AKeptStreamClosedEarlyLeavesTheNextRequestWhole) {
  add_route(R"({"path":"/m","body":"ok"})");
  http_keep_connections_to(server.url());
  std::string body;
  HttpStreamHandle stream = open_endless_stream(body);
  EXPECT_EQ(body, "first");
  // Dropping the stream takes the kept connection with it, so the next request has to open
  // another.
  stream.reset();
  const HttpResponse next = get("/m");
  EXPECT_EQ(next.status, 200) << next.error;
  EXPECT_EQ(next.body, "ok");
  const std::vector<JsonValue> seen = requests();
  ASSERT_EQ(connections_of(seen, "/m").size(), 1u);
  // /m went out on a new connection, not the one the stream held.
  EXPECT_NE(connections_of(seen, "/m")[0], connections_of(seen, "/endless")[0]);
}

TEST(HttpStream, AStreamThatCannotStartFailsAtOnce) {
  HttpRequest request;
  request.url = "file:///etc/hostname";
  // A file URL cannot start, yet a handle still comes back; the failure shows up at the first
  // step.
  HttpStreamHandle stream = http_stream_open(request);
  ASSERT_TRUE(stream);
  std::string body;
  EXPECT_FALSE(http_stream_step(*stream, body));
  EXPECT_EQ(http_stream_result(*stream).status, 0);
  EXPECT_NE(http_stream_result(*stream).error, "");
}

// A test CA, a second CA nobody trusts, and server certificates, made with the
// openssl command in a temporary folder.
class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dir.path, "");
    ASSERT_TRUE(make_ca("ca"));
    ASSERT_TRUE(make_ca("stranger"));
    ASSERT_TRUE(make_server_cert("good", "ca", "DNS:localhost,IP:127.0.0.1"));
    ASSERT_TRUE(make_server_cert("wrong_name", "ca", "DNS:elsewhere.invalid"));
    ASSERT_TRUE(make_server_cert("foreign", "stranger", "DNS:localhost,IP:127.0.0.1"));
  }
  void TearDown() override {
    // The anchors were settled from this test's environment: let them follow it again.
    load_trust_anchors({});
  }

  std::string file(const std::string& name) const { return dir.path + "/" + name; }

  // Runs the command inside the temporary folder with stderr merged and a 60 s limit; a non-zero
  // exit fails the test and prints the output.
  bool run(const std::string& command) {
    ShellOptions options;
    options.merge_stderr = true;
    options.time_limit_s = 60;
    ShellResult result = run_shell("cd " + shell_quote(dir.path).value() + " && " + command, options);
    if (result.status != 0) ADD_FAILURE() << command << "\n" << result.output;
    return result.status == 0;
  }

  // A self-signed EC P-256 CA valid for two days, marked CA:TRUE with certificate signing usage so
  // that it can sign the server certificates.
  bool make_ca(const std::string& name) {
    return write_file(file(name + ".cnf"),
                      "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n"
                      "[dn]\nCN=vesk test " + name + "\n"
                      "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                      "subjectKeyIdentifier=hash\n") &&
           run("openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
               " -days 2 -config " + name + ".cnf -keyout " + name + ".key -out " + name + ".pem");
  }

  // Makes a key and a signing request, then has the CA sign it with the given subjectAltName
  // names; the CN is the same for every server.
  bool make_server_cert(const std::string& name, const std::string& ca, const std::string& names) {
    return write_file(file(name + ".ext"),
                      "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName=" + names + "\n") &&
           run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
               " -subj /CN=vesk-test-server -keyout " + name + ".key -out " + name + ".csr") &&
           run("openssl x509 -req -days 2 -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
               ".key -set_serial 0x" + std::to_string(++serial) + " -extfile " + name +
               ".ext -out " + name + ".pem");
  }

  TempDir dir{"https-test"};
  int serial = 1000;
};

struct HttpsRow {
  const char* label;
  const char* server_cert;
  const char* host;
  bool trusted;
};

TEST_F(HttpsTest, VerifiesTheCertificateAndTheHostName) {
  const std::vector<HttpsRow> rows = {
      {"signed by the trusted CA, by address", "good", "127.0.0.1", true},
      {"signed by the trusted CA, by name", "good", "localhost", true},
      {"signed by a CA nobody trusts", "foreign", "127.0.0.1", false},
      {"a certificate for another name", "wrong_name", "127.0.0.1", false},
  };
  // SSL_CERT_FILE names the test CA, and SSL_CERT_DIR is unset so no folder of anchors is added.
  ScopedEnv cert_file("SSL_CERT_FILE", file("ca.pem").c_str());
  ScopedEnv cert_dir("SSL_CERT_DIR", nullptr);
  // The anchors are loaded from the environment just set, before any row connects.
  ASSERT_TRUE(load_trust_anchors({}));
  for (const HttpsRow& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh TLS server for each row, serving that row's certificate and key.
    NodeServer tls_server(source_path("testing/http_server.js"),
                          {"--tls", file(std::string(row.server_cert) + ".pem"),
                           file(std::string(row.server_cert) + ".key")});
    ASSERT_TRUE(tls_server.ok());
    HttpRequest request;
    request.url = "https://" + std::string(row.host) + ":" + std::to_string(tls_server.port) +
                  "/_control/requests";
    request.deadline_ms = 10000;
    HttpResponse response = http_request(request);
    if (row.trusted) {
      EXPECT_EQ(response.status, 200) << response.error;
      // A fresh server's record is "[]", which shows that the request got through the handshake to
      // the server.
      EXPECT_EQ(response.body, "[]");
    } else {
      EXPECT_EQ(response.status, 0);
      EXPECT_NE(response.error, "");
    }
  }
}

TEST_F(HttpsTest, WithoutUsableAnchorsNoConnectionIsTrusted) {
  NodeServer tls_server(source_path("testing/http_server.js"),
                        {"--tls", file("good.pem"), file("good.key")});
  ASSERT_TRUE(tls_server.ok());
  const std::string url = "https://127.0.0.1:" + std::to_string(tls_server.port) + "/";
  struct Row {
    const char* label;
    const char* cert_file;
    std::vector<std::string> bundles;
  };
  const std::vector<Row> rows = {
      {"the named anchor file cannot be read", "/nonexistent/vesk-ca.pem", {}},
      {"no anchors at all", nullptr, {"/nonexistent/bundle.crt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScopedEnv cert_file("SSL_CERT_FILE", row.cert_file);
    ScopedEnv cert_dir("SSL_CERT_DIR", nullptr);
    // load_trust_anchors reports false when no anchor loads, and the request after it still fails
    // instead of going through unverified.
    EXPECT_FALSE(load_trust_anchors(row.bundles));
    HttpRequest request;
    request.url = url;
    request.deadline_ms = 10000;
    HttpResponse response = http_request(request);
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error, "");
  }
}

}  // namespace
}  // namespace platform
