/*
 * Socket input and output for the web chat server: a listener bound to loopback, blocking accepted
 * connections, and reading one request and sending one response, each under a deadline. The
 * sockets stay blocking, but every recv and send passes MSG_DONTWAIT and is preceded by
 * wait_ready, so the poll deadline alone sets how long a call may wait. read_request appends
 * pieces to raw, finds the blank line once, parses the declared length from the head and stops
 * when the whole request is there, the peer ends, the deadline passes or the cap is passed. It
 * then calls split_request, whose views point into raw.
 */
#include "trennit/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/output.h"
#include "platform/wait_stop.h"
#include "trennit/request_head.h"

namespace trennit {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

void set_blocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);  // a failure is ignored
}

// Waits until the socket is ready for the events or the deadline passes;
// false when it passed (or poll failed, or a stop was asked for: a slow
// client never holds it up).
bool wait_ready(int socket, short events, double deadline) {
  for (;;) {
    const double left = deadline - platform::mono_seconds();
    if (left <= 0 || platform::wait_stop_asked()) return false;
    pollfd entry{socket, events, 0};
    // Rounding up keeps a remaining 0.4 ms from becoming a zero poll that spins; each poll waits
    // at most 60 s before the deadline and the stop flag are checked again.
    const int millis = static_cast<int>(std::min(std::ceil(left * 1000.0), 60000.0));
    const int ready = ::poll(&entry, 1, millis);
    if (ready > 0) return true;
    // EINTR, or a timeout that left time, goes round the loop again and recomputes what is left.
    if (ready < 0 && errno != EINTR) return false;
  }
}

// head_end + 4 + content_length, saturated: a declared length near INT64_MAX
// must still compare as "more than arrived".
bool holds_whole_request(const WebChatRequest& request) {
  // Example: head_end 40 plus the 4 blank-line bytes gives 44, so a Content-Length of 5 needs 49
  // bytes in raw.
  const std::size_t head_bytes = *request.head_end + kHeadEnd.size();
  const uint64_t declared = static_cast<uint64_t>(std::max<int64_t>(request.content_length, 0));
  // Refusing here keeps head_bytes + declared from wrapping round to a small size that would end
  // the read early.
  if (declared > std::numeric_limits<std::size_t>::max() - head_bytes) return false;
  return request.raw.size() >= head_bytes + static_cast<std::size_t>(declared);
}

}  // namespace

void split_request(WebChatRequest& request) {
  request.head = {};
  request.request_line = {};
  request.body = {};
  if (!request.head_end) return;
  const std::string_view raw(request.raw);
  request.head = raw.substr(0, *request.head_end);
  const std::size_t line_end = request.head.find("\r\n");
  // A head with no CR LF, or one that starts with CR LF (line_end 0), is its whole own request
  // line.
  request.request_line =
      line_end == std::string_view::npos || line_end == 0 ? request.head : request.head.substr(0, line_end);
  // The body is everything after the blank line, including any bytes beyond the declared length.
  request.body = raw.substr(*request.head_end + kHeadEnd.size());
}

WebChatRequest read_request(int socket, double limit_s) {
  const double deadline = platform::mono_seconds() + limit_s;
  WebChatRequest request;
  char piece[kReadPiece];
  std::size_t searched = 0;  // raw before this index holds no CR LF CR LF start
  for (;;) {
    if (!wait_ready(socket, POLLIN, deadline)) break;
    const ssize_t n = ::recv(socket, piece, sizeof piece, MSG_DONTWAIT);
    // A spurious wake-up goes back to wait_ready, which still holds the deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Zero is an orderly close by the peer; any other error ends the read with what has arrived.
    if (n <= 0) break;
    request.raw.append(piece, static_cast<std::size_t>(n));
    if (!request.head_end) {
      const std::size_t at = request.raw.find(kHeadEnd, searched);
      if (at != std::string::npos) {
        request.head_end = at;
        // The length is parsed once, from the head alone, as soon as the blank line is found.
        request.content_length = content_length_of(std::string_view(request.raw).substr(0, at));
      } else {
        // The next search starts 3 bytes before the end, so a CR LF CR LF split across two pieces
        // is still found. Example: 10 bytes ending in CR LF CR resume at index 7.
        searched = request.raw.size() < kHeadEnd.size() ? 0 : request.raw.size() - (kHeadEnd.size() - 1);
      }
    }
    if (request.head_end && holds_whole_request(request)) break;
    // The cap is checked after the append, so raw can exceed kRequestCap by at most one piece.
    if (request.raw.size() > kRequestCap) break;
  }
  split_request(request);
  return request;
}

void send_all(int socket, std::string_view data, double limit_s) {
  const double deadline = platform::mono_seconds() + limit_s;
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (!wait_ready(socket, POLLOUT, deadline)) return;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send only advances sent.
    const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

int open_listener(int port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Only loopback clients can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, kListenBacklog) != 0) {
    ::close(listener);
    return -1;
  }
  // Clears O_NONBLOCK, so accept_connection blocks until a client arrives.
  set_blocking(listener);
  return listener;
}

int listener_port(int listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

int accept_connection(int listener) {
  const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection >= 0) set_blocking(connection);
  return connection;
}

bool connection_waiting(int listener, int limit_ms) {
  // Lines that their stream could not take (the warnings on standard
  // error) go out as soon as it takes them again; that ends the wait too.
  pollfd entries[2] = {{listener, POLLIN, 0}, platform::output_watch()};
  // A timeout or an interrupted poll both give false.
  if (::poll(entries, 2, limit_ms) <= 0) return false;
  if (entries[1].revents != 0) platform::flush_output();
  // True only when the listener itself is readable, not when just the output became writable.
  return entries[0].revents != 0;
}

void close_socket(int socket) {
  // The -1 returned by failed opens can be passed here without effect.
  if (socket >= 0) ::close(socket);
}

}  // namespace trennit
