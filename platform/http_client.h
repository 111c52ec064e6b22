#pragma once
// HTTP/1.1 client on libcurl: one request per connection ("Connection: close",
// "Accept-Encoding: identity"), but for the kept servers below; Content-Length
// on POST/PUT/PATCH, no Expect:, no redirects followed, only http and https.
// TLS verifies the certificate and the host name against the trust anchors
// (see tls_trust.h). Waits of at most 20 ms poll libcurl's sockets and the idle
// hook's socket together, and call the idle hook; a request ends as failed
// ("stopped") at the first wait after a stop was asked (see wait_stop.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The longest answer body a request takes when its caller names no cap.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;

// One file sent as the only part of a multipart/form-data POST body.
struct HttpFormFile {
  std::string part_name;       // the form field's name
  std::string path;            // read while the request is sent; its base name is the file name
  std::string content_type;    // of the part
};

struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT, PATCH
  std::string url;
  std::string header_lines;    // extra header lines, each ended by "\r\n"
  std::string body;            // not sent when form_file is given
  int64_t deadline_ms = 30000; // for the whole request
  // A longer answer body ends the request as failed (status 0, the error
  // "answer over the cap of <n> bytes") with one log line naming the address.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Connect only to public addresses (see fetch_guard.h): each address is
  // checked as its connection opens; with none left the request fails
  // (status 0, the error "destination refused: not a public address").
  bool public_addresses_only = false;
  // A connection of its own even to a kept server (see http_keep_connections_to):
  // every fetch of outside text asks for one.
  bool own_connection = false;
  // To a kept server: sent only on a connection that an earlier request left
  // open. Where it would have to open one (none was left, or the one left has
  // been closed meanwhile), it fails at once with the error
  // kNoConnectionToReuse and nothing reaches the server. A server that is not
  // kept opens a connection for every request, as always.
  bool reuse_only = false;

  // POST only: the body is this form (with its own Content-Type and boundary).
  // A file that cannot be read fails the request with status 0.
  std::optional<HttpFormFile> form_file;
};

struct HttpResponse {
  int status = 0;              // 0 when no status line arrived (refused, deadline, bad URL)
  std::string headers;         // the header block of the final answer, as received
  std::string body;            // decoded from chunked transfer where it was chunked
  std::string error;           // empty when an answer came
};

// The error of a reuse_only request that found no open connection.
inline constexpr std::string_view kNoConnectionToReuse = "no open connection to reuse";
// The error of a request that a stop ended (wait_stop.h).
inline constexpr std::string_view kStoppedByRequest = "stopped";

HttpResponse http_request(const HttpRequest& request);

// Keeps connections to the server of that URL (its scheme, host and port)
// open between requests: the model servers, which every turn asks again and
// again. A request to a kept server reuses the connection that the last one
// left, when the server kept it open; one whose reused connection fails
// before any byte of the answer is sent once more on a fresh connection.
// Requests to every other server, and every request that checks its
// destination (public_addresses_only), have a connection of their own.
void http_keep_connections_to(std::string_view url);

// How many connections requests have opened so far to the kept server of that
// URL (always 0 for a server that is not kept). A connection opened since the
// caller last looked means that the one before was gone: the server may have
// been restarted in between.
uint64_t http_connections_opened(std::string_view url);

// The value of the first header of that name (case-insensitive), trimmed; "" when absent.
std::string http_header_value(std::string_view headers, std::string_view name);

// A request sent at once whose answer is read step by step: each step waits at
// most 20 ms for data. Closing early drops the connection.
struct HttpStream;
struct HttpStreamDeleter { void operator()(HttpStream* stream) const; };
using HttpStreamHandle = std::unique_ptr<HttpStream, HttpStreamDeleter>;

HttpStreamHandle http_stream_open(const HttpRequest& request);

// Reads what has arrived within one wait; appends body bytes to `body_out`.
// Returns false once the answer is complete or failed (see http_stream_result).
bool http_stream_step(HttpStream& stream, std::string& body_out);

// Status, headers and error of the stream so far (body left empty).
HttpResponse http_stream_result(const HttpStream& stream);

}  // namespace platform
