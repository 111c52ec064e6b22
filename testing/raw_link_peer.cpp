/*
 * A single-threaded, non-blocking WebSocket server. In step, each waiting connection is accepted,
 * and read_from gathers each connection's HTTP upgrade request, queues the 101 answer and then
 * feeds later bytes to platform's WsReader to collect text frames. write_to flushes queued frames
 * as far as the socket takes them. send and received act on the newest open upgraded connection,
 * so they follow a client that reconnects. Connections are never removed; closed ones keep fd -1.
 */
#include "testing/raw_link_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vesk_testing {

namespace {

// Lets received() return a reference when no upgraded connection exists.
const std::vector<std::string> no_texts;

// Lowers ASCII letters only, whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a header line of that name (any case) in an HTTP head.
std::string header_value(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(at, end - at);
    // Skips the CR LF; on a last line without one, this moves past the end and ends the loop.
    at = end + 2;
    // The colon must follow the name directly, so "Sec-WebSocket-Key2:" does not match
    // "Sec-WebSocket-Key".
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(line[i]) == lower(name[i]);
    if (!same) continue;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return "";
}

}  // namespace

RawLinkPeer::RawLinkPeer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // On any failure port stays 0, so ok() is false.
  if (listen_fd_ < 0) return;
  sockaddr_in address{};
  // Port 0 lets the system choose a free port; getsockname then reads which one it chose.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port = ntohs(address.sin_port);
}

RawLinkPeer::~RawLinkPeer() {
  for (Connection& c : connections_) {
    if (c.fd >= 0) ::close(c.fd);
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string RawLinkPeer::url() const { return "http://127.0.0.1:" + std::to_string(port); }

void RawLinkPeer::step() {
  if (listen_fd_ < 0) return;
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    ++accepted;
    connections_.push_back(Connection{});
    // Growing the vector can move connections, so a pointer from newest_upgraded is not kept
    // across a step.
    connections_.back().fd = fd;
  }
  for (Connection& c : connections_) {
    if (c.fd < 0) continue;
    read_from(c);
    // read_from closes the socket on end or error, so the descriptor is checked again before
    // writing.
    if (c.fd >= 0) write_to(c);
  }
}

void RawLinkPeer::read_from(Connection& c) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      ::close(c.fd);
      c.fd = -1;
      return;
    }
    // A silent peer still drains the socket but never answers.
    if (silent) continue;
    if (c.upgraded) {
      c.reader.buffer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    c.head.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = c.head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const std::string key = header_value(std::string_view(c.head).substr(0, end), "Sec-WebSocket-Key");
    c.out.push_back("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + platform::ws_accept_key(key) + "\r\n\r\n");
    // Bytes after the blank line already belong to frames, so they seed the reader.
    c.reader.buffer.assign(c.head, end + 4);
    c.upgraded = true;
  }
  platform::WsMessage message;
  std::string error;
  while (c.upgraded && platform::ws_read_message(c.reader, message, error) == platform::WsRead::message) {
    // Messages with any opcode other than text are dropped without an answer.
    if (message.opcode == platform::WsOpcode::text) c.received.push_back(std::move(message.payload));
  }
}

void RawLinkPeer::write_to(Connection& c) {
  while (!c.out.empty()) {
    const std::string& front = c.out.front();
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(c.fd, front.data() + c.out_written, front.size() - c.out_written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Unwritten data stays queued for the next step.
    if (n <= 0) return;
    c.out_written += static_cast<std::size_t>(n);
    // A partial write keeps its offset in out_written.
    if (c.out_written < front.size()) return;
    c.out.pop_front();
    c.out_written = 0;
  }
}

RawLinkPeer::Connection* RawLinkPeer::newest_upgraded() {
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    // Walks from the newest connection and skips closed ones, so it falls back to an older open
    // connection.
    if (it->upgraded && it->fd >= 0) return &*it;
  }
  return nullptr;
}

const RawLinkPeer::Connection* RawLinkPeer::newest_upgraded() const {
  return const_cast<RawLinkPeer*>(this)->newest_upgraded();
}

bool RawLinkPeer::send(std::string_view text) {
  Connection* c = newest_upgraded();
  if (c == nullptr) return false;
  std::string frame;
  platform::ws_append_frame(frame, platform::WsOpcode::text, text, true, nullptr);
  c->out.push_back(std::move(frame));
  write_to(*c);
  return true;
}

bool RawLinkPeer::all_sent() const {
  for (const Connection& c : connections_) {
    // Frames left queued on closed connections are ignored.
    if (c.fd >= 0 && !c.out.empty()) return false;
  }
  return true;
}

const std::vector<std::string>& RawLinkPeer::received() const {
  const Connection* c = newest_upgraded();
  return c != nullptr ? c->received : no_texts;
}

}  // namespace vesk_testing
