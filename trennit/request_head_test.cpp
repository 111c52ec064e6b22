/*
 * Table-driven checks of the request-head helpers: each case pairs an input with its expected
 * result, and a failing case is named in the message by its label or its input. Between them the
 * cases fix the edge cases the server's 403 block and 415 block rest on: the first matching line
 * decides, lines are cut at line breaks with the request line among them, origins match exact
 * bytes, and a Host needs the listener's port unless that port is 80.
 */
#include "trennit/request_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace trennit {
namespace {

// The empty value after the colon reads 0 and still decides, so the later "Content-Length: 9"
// never replaces it. In the X-Note case the line's first colon follows "X-Note", and after the
// blank comes "c", which is not a digit, so the count is 0.
TEST(ContentLengthOf, FirstLineNamingItDecides) {
  struct Case {
    const char* label;
    std::string head;
    int64_t expected;
  };
  const Case cases[] = {
      {"plain", "POST /chat HTTP/1.1\r\nContent-Length: 42", 42},
      {"any case, blanks and tabs after the colon", "POST /chat HTTP/1.1\r\ncontent-LENGTH:\t 42\r\nX: y", 42},
      {"digits up to the first other byte", "POST /chat HTTP/1.1\r\nContent-Length: 12abc", 12},
      {"a sign ends the number", "POST /chat HTTP/1.1\r\nContent-Length: -5", 0},
      {"no digits", "POST /chat HTTP/1.1\r\nContent-Length: none", 0},
      {"no such line", "GET / HTTP/1.1\r\nHost: localhost", 0},
      {"the first of two counts", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9", 3},
      {"the first of two counts even when 0", "POST / HTTP/1.1\r\nContent-Length:\r\nContent-Length: 9", 0},
      {"the line's first colon counts", "POST / HTTP/1.1\r\nX-Note: content-length: 5", 0},
      {"the request line counts too", "POST /content-length:7 HTTP/1.1\r\nContent-Length: 9", 7},
      {"lines cut at LF alone", "POST / HTTP/1.1\nContent-Length: 8", 8},
      {"too many digits saturate", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999",
       std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(content_length_of(c.head), c.expected) << c.label;
}

TEST(HeaderValue, NamesMatchInAnyCaseAroundBlanks) {
  // The head holds a key with blanks around it and a capitalised name, two Cookie lines of which
  // only the first is read, a line whose key is empty, a line without a colon, and a last line
  // with no CR LF whose value is wrapped in tabs.
  const std::string head =
      "POST /chat HTTP/1.1\r\n ORIGIN :  http://localhost \r\nX-Empty:\r\nCookie: a=1\r\ncookie: b=2\r\n"
      ":colon first\r\nNoColon\r\nX-Bare:\tv\t";
  struct Case {
    const char* name;
    const char* expected;
  };
  // "nocolon" gives "" and so does "host", which is absent, so a caller cannot tell an empty
  // header from a missing one.
  const Case cases[] = {
      {"origin", "http://localhost"}, {"Origin", "http://localhost"}, {"cookie", "a=1"},
      {"x-empty", ""},                {"x-bare", "v"},                {"nocolon", ""},
      {"host", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(header_value(head, c.name), c.expected) << c.name;
  // The request line is cut like any other line: its key here is "post /x".
  EXPECT_EQ(header_value("POST /x: y\r\nA: b", "post /x"), "y");
}

TEST(OriginAllowed, OnlyTheFourLoopbackOrigins) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},
      {"http://127.0.0.1:7877", true},
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"https://localhost/", true},
      {"https://127.0.0.1", true},
      {"http://localhost.example", false},
      {"http://127.0.0.1.example", false},
      {"HTTP://LOCALHOST", false},
      {"null", false},
      {"http://example", false},
      {"http://localhos", false},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_allowed(c.origin), c.allowed) << c.origin;
}

TEST(HostAllowed, LoopbackNamesWithTheListenersPort) {
  struct Case {
    const char* host;
    int port;
    bool allowed;
  };
  const Case cases[] = {
      {"", 7877, true},
      {"127.0.0.1:7877", 7877, true},
      {"localhost:7877", 7877, true},
      {"LocalHost:7877", 7877, true},
      {"127.0.0.1", 7877, false},
      {"localhost:7878", 7877, false},
      {"evil.example:7877", 7877, false},
      {"127.0.0.1:7877.evil.example", 7877, false},
      {"localhost.evil.example:7877", 7877, false},
      {"[::1]:7877", 7877, false},
      {"localhost", 80, true},
      {"localhost:80", 80, true},
  };
  for (const Case& c : cases) EXPECT_EQ(host_allowed(c.host, c.port), c.allowed) << c.host << " " << c.port;
}

// Only the part before the first ";" is compared, and it is compared whole. A JSON type inside a
// parameter therefore does not count, and "json-seq" and "jsonp" are different types.
TEST(JsonMediaType, TheTypeBeforeItsParameters) {
  struct Case {
    const char* value;
    bool json;
  };
  const Case cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {" application/json ;x=1", true},
      {"text/plain", false},
      {"", false},
      {"text/plain; x=application/json", false},
      {"application/json-seq", false},
      {"application/jsonp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_json_media_type(c.value), c.json) << c.value;
}

}  // namespace
}  // namespace trennit
