#include "platform/http_client.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_url.h"
#include "platform/idle.h"
#include "platform/output.h"
#include "platform/public_address.h"
#include "platform/tls_trust.h"
#include "platform/wait_stop.h"

namespace platform {

namespace {

// No single wait is longer: the caller's own limits (a stream's steps, the
// backstop below) are looked at between waits.
constexpr int kWaitSliceMs = 20;

constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// libcurl enforces the deadline itself; this backstop only guards against a
// resolver or TLS step that ignores it.
constexpr int64_t kBackstopSlackMs = 2000;
// Keeps the deadline arithmetic far from overflow; a week is no limit in practice.
constexpr int64_t kMaxDeadlineMs = int64_t{7} * 24 * 3600 * 1000;

// Idle connections the kept servers may hold open at once: one each.
constexpr long kKeptConnections = 4;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// "http://host:port" with the host in lower case, as a connection is reused.
std::string origin_of(const HttpUrl& url) {
  std::string origin = (url.https ? "https://" : "http://") + host_and_port(url);
  for (char& c : origin) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return origin;
}

struct KeptOrigin {
  std::string origin;
  uint64_t opened = 0;  // connections its requests have opened
};

// Only ever grows, so a position in it stays valid.
std::vector<KeptOrigin>& kept_origins() {
  static std::vector<KeptOrigin> origins;
  return origins;
}

std::optional<std::size_t> kept_origin_at(const HttpUrl& url) {
  const std::string origin = origin_of(url);
  const std::vector<KeptOrigin>& kept = kept_origins();
  for (std::size_t at = 0; at < kept.size(); ++at)
    if (kept[at].origin == origin) return at;
  return std::nullopt;
}

// A request whose connection may come from the last one to its server and
// stay open after it. A request that checks where it connects never takes
// one: a reused connection would skip the check.
std::optional<std::size_t> kept_origin_of(const HttpRequest& request, const std::optional<HttpUrl>& url) {
  if (request.public_addresses_only || request.own_connection || !url) return std::nullopt;
  return kept_origin_at(*url);
}

// The one multi handle of the kept servers: its connection cache holds their
// connections from one request to the next. It lives as long as the process.
CURLM* kept_multi() {
  static CURLM* const multi = [] {
    CURLM* made = curl_multi_init();
    if (made) curl_multi_setopt(made, CURLMOPT_MAXCONNECTS, kKeptConnections);
    return made;
  }();
  return multi;
}

int64_t steady_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Header lines this client sets itself: the caller's copies are dropped so that
// framing and the connection rules cannot be changed from outside.
bool is_owned_header(std::string_view name) {
  return ascii_iequal(name, "Connection") || ascii_iequal(name, "Accept-Encoding") ||
         ascii_iequal(name, "Expect") || ascii_iequal(name, "Content-Length") ||
         ascii_iequal(name, "Transfer-Encoding");
}

}  // namespace

struct HttpStream {
  CURLM* multi = nullptr;
  bool kept = false;  // multi is kept_multi(), shared and never cleaned up here
  std::size_t kept_origin = 0;  // in kept_origins(), when kept
  bool reuse_only = false;
  bool reuse_refused = false;  // a connection was about to be opened for a reuse_only request
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* form = nullptr;
  std::string request_body;  // libcurl reads the POST bytes from here while it sends
  char error_buffer[CURL_ERROR_SIZE] = {};

  HttpResponse response;
  bool headers_closed = false;  // the blank line of the current answer came
  std::size_t body_bytes = 0;
  std::size_t max_body = kDefaultMaxBodyBytes;
  bool too_large = false;
  bool head_too_large = false;
  bool destination_refused = false;
  std::string url;  // for the log line of an answer over the cap

  bool attached = false;  // easy handle added to the multi handle
  bool done = false;
  int64_t backstop_at_ms = 0;

  ~HttpStream() {
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi && !kept) curl_multi_cleanup(multi);
    if (form) curl_mime_free(form);
    if (header_list) curl_slist_free_all(header_list);
  }
};

void HttpStreamDeleter::operator()(HttpStream* stream) const { delete stream; }

namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* stream = static_cast<HttpStream*>(user);
  const size_t bytes = size * count;
  if (bytes > stream->max_body - stream->body_bytes) {
    stream->too_large = true;
    return 0;  // a short count makes libcurl end the transfer with an error
  }
  stream->body_bytes += bytes;
  stream->response.body.append(data, bytes);
  return bytes;
}

// libcurl hands over every header line of every answer, interim 1xx answers and
// trailers included: keep only the block of the last answer that began.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* stream = static_cast<HttpStream*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  std::string& headers = stream->response.headers;
  if (line.starts_with("HTTP/")) {
    headers.clear();
    stream->headers_closed = false;
  } else if (stream->headers_closed) {
    return bytes;  // trailers of a chunked body
  }
  if (headers.size() + bytes > kMaxHeaderBytes) {
    stream->head_too_large = true;
    return 0;
  }
  headers.append(line);
  if (trim_blanks(line).empty()) stream->headers_closed = true;
  return bytes;
}

curl_socket_t open_public_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN || !is_public_address(&address->addr)) {
    static_cast<HttpStream*>(user)->destination_refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called for each connection a kept server's request opens, before it
// connects: it is counted, or refused for a request that may only reuse one.
int on_new_connection(void* user, curl_socket_t, curlsocktype purpose) {
  auto* stream = static_cast<HttpStream*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  if (stream->reuse_only) {
    stream->reuse_refused = true;
    return CURL_SOCKOPT_ERROR;
  }
  ++kept_origins()[stream->kept_origin].opened;
  return CURL_SOCKOPT_OK;
}

bool set_connection_count(HttpStream& stream) {
  if (!stream.kept) return true;
  return curl_easy_setopt(stream.easy, CURLOPT_SOCKOPTFUNCTION, on_new_connection) == CURLE_OK &&
         curl_easy_setopt(stream.easy, CURLOPT_SOCKOPTDATA, &stream) == CURLE_OK;
}

bool set_destination_check(HttpStream& stream, const HttpRequest& request) {
  if (!request.public_addresses_only) return true;
  return curl_easy_setopt(stream.easy, CURLOPT_OPENSOCKETFUNCTION, open_public_socket) == CURLE_OK &&
         curl_easy_setopt(stream.easy, CURLOPT_OPENSOCKETDATA, &stream) == CURLE_OK;
}

void fail(HttpStream& stream, std::string error) {
  stream.response.status = 0;
  stream.response.body.clear();  // a part of an answer is no answer
  stream.response.body.shrink_to_fit();
  stream.response.error = std::move(error);
  stream.done = true;
}

// Header lines are split at line ends; a line with a stray CR or a NUL inside,
// or without a name, is dropped rather than passed on to the wire.
bool add_caller_headers(HttpStream& stream, std::string_view lines, bool& has_content_type) {
  while (!lines.empty()) {
    std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
      continue;
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    if (is_owned_header(name)) continue;
    if (ascii_iequal(name, "Content-Type")) has_content_type = true;
    curl_slist* grown = curl_slist_append(stream.header_list, std::string(line).c_str());
    if (!grown) return false;
    stream.header_list = grown;
  }
  return true;
}

bool add_header(HttpStream& stream, const char* line) {
  curl_slist* grown = curl_slist_append(stream.header_list, line);
  if (!grown) return false;
  stream.header_list = grown;
  return true;
}

// libcurl sizes a file part from the file itself, so the body still goes out
// with a Content-Length.
bool set_form(HttpStream& stream, const HttpFormFile& file) {
  for (const std::string* field : {&file.part_name, &file.path, &file.content_type}) {
    if (field->find('\0') != std::string::npos) return false;
  }
  stream.form = curl_mime_init(stream.easy);
  if (!stream.form) return false;
  curl_mimepart* part = curl_mime_addpart(stream.form);
  return part && curl_mime_name(part, file.part_name.c_str()) == CURLE_OK &&
         curl_mime_filedata(part, file.path.c_str()) == CURLE_OK &&
         curl_mime_type(part, file.content_type.c_str()) == CURLE_OK &&
         curl_easy_setopt(stream.easy, CURLOPT_MIMEPOST, stream.form) == CURLE_OK;
}

bool set_method(HttpStream& stream, const HttpRequest& request) {
  CURL* easy = stream.easy;
  const std::string& method = request.method;
  if (request.form_file) return method == "POST" && set_form(stream, *request.form_file);
  if (method == "GET") return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  if (method == "HEAD") return curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
  if (method != "POST" && method != "PUT" && method != "PATCH") return false;
  // The size is given, so libcurl sends Content-Length (also "0" for an empty body)
  // and never switches to a chunked upload.
  stream.request_body = request.body;
  bool ok = curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(stream.request_body.size())) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, stream.request_body.data()) == CURLE_OK;
  if (ok && method != "POST")
    ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
  return ok;
}

// An answer whose Content-Length is over the cap is refused before its body
// comes; the count in on_body holds for every other one. (A HEAD answer names
// the length of a body that never comes.)
bool set_body_cap(HttpStream& stream, const HttpRequest& request) {
  if (request.method == "HEAD") return true;
  return curl_easy_setopt(stream.easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(stream.max_body)) ==
         CURLE_OK;
}

bool set_tls(HttpStream& stream) {
  const TrustAnchors& anchors = trust_anchors();
  CURL* easy = stream.easy;
  // Both are set even when empty: libcurl's built-in defaults must never stand in
  // for the anchors this process settled on.
  const char* file = anchors.ca_file.empty() ? nullptr : anchors.ca_file.c_str();
  const char* dir = anchors.ca_dir.empty() ? nullptr : anchors.ca_dir.c_str();
  return curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) ==
             CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAINFO, file) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAPATH, dir) == CURLE_OK;
}

bool set_options(HttpStream& stream, const HttpRequest& request, int64_t deadline_ms) {
  CURL* easy = stream.easy;
  bool has_content_type = false;
  if (!add_caller_headers(stream, request.header_lines, has_content_type)) return false;
  if ((!stream.kept && !add_header(stream, "Connection: close")) ||
      !add_header(stream, "Accept-Encoding: identity") || !add_header(stream, "Expect:"))
    return false;
  // libcurl would otherwise label a POST body as a form; the caller's headers say
  // what the body is, or nothing does. A real form keeps libcurl's label, which
  // carries the boundary.
  if (request.form_file) {
    if (has_content_type) return false;
  } else if (!has_content_type && !add_header(stream, "Content-Type:")) {
    return false;
  }

  return curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) ==
             CURLE_OK &&
         // A kept connection that the server closed meanwhile fails before any
         // byte of the answer: libcurl then sends the request once more on a
         // fresh connection, and only then.
         curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, stream.kept ? 0L : 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, stream.kept ? 0L : 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PRIVATE, &stream) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L) == CURLE_OK &&
         // Proxies from the environment would send traffic to an address nobody checked.
         curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline_ms)) ==
             CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, stream.error_buffer) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HTTPHEADER, stream.header_list) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEDATA, &stream) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERDATA, &stream) == CURLE_OK &&
         set_body_cap(stream, request) && set_method(stream, request) && set_tls(stream) &&
         set_destination_check(stream, request) && set_connection_count(stream);
}

// The address without its query and without any user part: what a log line
// may show of it.
std::string address_for_log(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme = url.find("://");
  const std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t at = url.find('@', host);
  const std::size_t path = url.find('/', host);
  std::string out(url.substr(0, host));
  out += url.substr(at != std::string_view::npos && at < path ? at + 1 : host);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

std::string failure_text(HttpStream& stream, CURLcode code) {
  if (code == CURLE_FILESIZE_EXCEEDED) stream.too_large = true;  // told by Content-Length
  if (stream.too_large) {
    warning_line("http: refused the answer of " + address_for_log(stream.url) + ": over the cap of " +
                 std::to_string(stream.max_body) + " bytes");
    return "answer over the cap of " + std::to_string(stream.max_body) + " bytes";
  }
  if (stream.head_too_large) return "answer head too large";
  if (stream.reuse_refused) return std::string(kNoConnectionToReuse);
  if (stream.destination_refused && code == CURLE_COULDNT_CONNECT) return "destination refused: not a public address";
  if (stream.error_buffer[0] != '\0') return stream.error_buffer;
  return curl_easy_strerror(code);
}

void finish(HttpStream& stream, CURLcode code) {
  if (stream.done) return;  // ended already (a stop, the backstop): that end stands
  if (code != CURLE_OK) {
    // An answer cut short is no answer: a status here would pass a partial body
    // off as a whole one.
    fail(stream, failure_text(stream, code));
    return;
  }
  long status = 0;
  curl_easy_getinfo(stream.easy, CURLINFO_RESPONSE_CODE, &status);
  stream.response.status = static_cast<int>(status);
  stream.response.error.clear();
  if (status == 0) stream.response.error = "no status line received";
  stream.done = true;
}

// Picks up the ends of transfers, when libcurl reports them. The kept
// servers' multi handle is shared, so an end may be another stream's: it goes
// to its own stream.
void collect_results(CURLM* multi) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    HttpStream* owner = nullptr;
    if (curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner) == CURLE_OK && owner != nullptr)
      finish(*owner, message->data.result);
  }
}

// Waits at most one slice for libcurl's sockets and the idle hook's socket
// together, so a frame on the chat link is read the moment it comes.
CURLMcode wait_for_sockets(HttpStream& stream) {
  const IdleWatch watch = idle_watch();
  curl_waitfd link{};
  unsigned int extra = 0;
  if (watch.fd >= 0) {
    link.fd = watch.fd;
    link.events = static_cast<short>((watch.events & POLLIN ? CURL_WAIT_POLLIN : 0) |
                                     (watch.events & POLLOUT ? CURL_WAIT_POLLOUT : 0));
    extra = 1;
  }
  const CURLMcode code =
      curl_multi_poll(stream.multi, extra > 0 ? &link : nullptr, extra, watch.ready ? 0 : kWaitSliceMs, nullptr);
  run_idle_hook();
  return code;
}

// One round of work: lets libcurl move, waits at most one slice when it has
// nothing to do yet, then lets it move again.
void advance(HttpStream& stream, bool wait) {
  int running = 0;
  CURLMcode code = curl_multi_perform(stream.multi, &running);
  if (code == CURLM_OK && running > 0 && wait) {
    code = wait_for_sockets(stream);
    if (code == CURLM_OK) code = curl_multi_perform(stream.multi, &running);
  }
  if (code != CURLM_OK) {
    fail(stream, curl_multi_strerror(code));
    return;
  }
  collect_results(stream.multi);
  if (!stream.done && running == 0) fail(stream, "transfer ended without a result");
  if (!stream.done && steady_millis() > stream.backstop_at_ms)
    fail(stream, "deadline passed");
  if (!stream.done && wait_stop_asked()) fail(stream, std::string(kStoppedByRequest));
}

HttpStreamHandle start(const HttpRequest& request) {
  HttpStreamHandle stream(new HttpStream);
  if (request.deadline_ms <= 0) {
    fail(*stream, "deadline passed");
    return stream;
  }
  const std::string& method = request.method;
  if (method != "GET" && method != "HEAD" && method != "POST" && method != "PUT" &&
      method != "PATCH") {
    fail(*stream, "unsupported method " + method);
    return stream;
  }
  if (wait_stop_asked()) {
    fail(*stream, std::string(kStoppedByRequest));
    return stream;
  }
  if (!curl_ready()) {
    fail(*stream, "libcurl could not be initialised");
    return stream;
  }
  const std::optional<HttpUrl> url = parse_http_url(request.url);
  if (url && url->https && trust_anchors().ca_file.empty() && trust_anchors().ca_dir.empty()) {
    fail(*stream, "no TLS trust anchors");
    return stream;
  }
  stream->max_body = request.max_body_bytes;
  stream->url = request.url;
  const std::optional<std::size_t> kept_origin = kept_origin_of(request, url);
  stream->kept = kept_origin.has_value();
  stream->kept_origin = kept_origin.value_or(0);
  stream->reuse_only = stream->kept && request.reuse_only;
  stream->multi = stream->kept ? kept_multi() : curl_multi_init();
  stream->easy = curl_easy_init();
  if (!stream->multi || !stream->easy) {
    fail(*stream, "libcurl could not make a handle");
    return stream;
  }
  const int64_t deadline_ms = std::min(request.deadline_ms, kMaxDeadlineMs);
  if (!set_options(*stream, request, deadline_ms)) {
    fail(*stream, "libcurl refused the request options");
    return stream;
  }
  if (curl_multi_add_handle(stream->multi, stream->easy) != CURLM_OK) {
    fail(*stream, "libcurl refused the transfer");
    return stream;
  }
  stream->attached = true;
  stream->backstop_at_ms = steady_millis() + deadline_ms + kBackstopSlackMs;
  advance(*stream, false);
  return stream;
}

}  // namespace

HttpResponse http_request(const HttpRequest& request) {
  HttpStreamHandle stream = start(request);
  while (!stream->done) advance(*stream, true);
  return std::move(stream->response);
}

std::string http_header_value(std::string_view headers, std::string_view name) {
  while (!headers.empty()) {
    std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
    if (line.starts_with("HTTP/")) continue;  // the status line
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_iequal(line.substr(0, colon), name))
      return std::string(trim_blanks(line.substr(colon + 1)));
  }
  return "";
}

HttpStreamHandle http_stream_open(const HttpRequest& request) { return start(request); }

void http_keep_connections_to(std::string_view url) {
  const std::optional<HttpUrl> parsed = parse_http_url(url);
  if (!parsed) return;
  if (!kept_origin_at(*parsed)) kept_origins().push_back(KeptOrigin{origin_of(*parsed)});
}

uint64_t http_connections_opened(std::string_view url) {
  const std::optional<HttpUrl> parsed = parse_http_url(url);
  const std::optional<std::size_t> at = parsed ? kept_origin_at(*parsed) : std::nullopt;
  return at ? kept_origins()[*at].opened : 0;
}

bool http_stream_step(HttpStream& stream, std::string& body_out) {
  if (!stream.done) advance(stream, true);
  body_out.append(stream.response.body);
  stream.response.body.clear();
  return !stream.done;
}

HttpResponse http_stream_result(const HttpStream& stream) {
  HttpResponse result;
  result.headers = stream.response.headers;
  result.error = stream.response.error;
  result.status = stream.response.status;
  if (!stream.done && stream.easy) {
    long status = 0;
    curl_easy_getinfo(stream.easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
  }
  return result;
}

}  // namespace platform
