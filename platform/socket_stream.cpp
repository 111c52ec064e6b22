/*
 * A non-blocking TCP client with optional TLS, run as a state machine by the caller's event loop.
 * stream_connect resolves the host (getaddrinfo blocks) and starts a connect to the first address.
 * The caller then polls the descriptor that stream_watch names and calls stream_advance, which
 * finishes the connect, falls back to the next address on error, and drives the TLS handshake
 * until the stream is open or failed. Once open, stream_read and stream_write report ok, again,
 * peer_closed or failed. Every failure goes through fail, which records the first error and frees
 * the descriptor and OpenSSL objects.
 */
#include "platform/socket_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/tls_trust.h"

namespace platform {

struct SocketStream {
  // Moves only from connecting to open or failed, and from open to failed. Nothing leaves failed.
  StreamState state = StreamState::connecting;
  std::string error;
  std::string host;
  int port = 0;
  bool tls = false;
  int fd = -1;
  // Filled once by resolve, in getaddrinfo's order, with address_sizes kept parallel to it.
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> address_sizes;
  // Index of the next untried address. It is advanced before each try, so a failed address is
  // never retried.
  std::size_t next_address = 0;
  // False while a non-blocking connect is still in progress on fd.
  bool tcp_connected = false;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  bool tls_wants_write = false;  // the handshake waits for room to write
};

namespace {

// OpenSSL writes to the socket itself, and a write to a connection the peer
// has reset raises SIGPIPE, which would end the process. The signal is ignored
// only while OpenSSL runs; plain writes use MSG_NOSIGNAL instead.
struct SigpipeIgnored {
  struct sigaction old {};
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Saves the previous disposition so the destructor restores exactly what was there, even a
    // handler set by someone else.
    sigaction(SIGPIPE, &ignore, &old);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &old, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
};

// Frees the SSL before its context and closes the descriptor separately. Each handle is reset, so
// a second call (fail, then the deleter) does nothing.
void close_fd(SocketStream& s) {
  if (s.ssl != nullptr) {
    SSL_free(s.ssl);
    s.ssl = nullptr;
  }
  if (s.ctx != nullptr) {
    SSL_CTX_free(s.ctx);
    s.ctx = nullptr;
  }
  if (s.fd >= 0) {
    ::close(s.fd);
    s.fd = -1;
  }
}

// Once failed, read and write return failed at once, and stream_watch stops naming the descriptor.
void fail(SocketStream& s, std::string error) {
  s.state = StreamState::failed;
  s.error = std::move(error);
  close_fd(s);
}

// Takes the earliest queued OpenSSL error and clears the rest, so a later message is not built
// from a stale entry.
std::string openssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string endpoint_text(const SocketStream& s) {
  const bool v6 = s.host.find(':') != std::string::npos;
  // A host with a colon is an IPv6 literal and gets brackets: "::1" on port 443 is told as
  // "[::1]:443".
  return (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
}

bool is_ip_literal(const std::string& host) {
  // Sized for in6_addr, which also holds an in_addr.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

void resolve(SocketStream& s) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(s.port);
  const int rc = getaddrinfo(s.host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    fail(s, "cannot resolve " + s.host + ": " + gai_strerror(rc));
    return;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // An address too large for sockaddr_storage is skipped rather than truncated. If every address
    // is skipped, the stream fails as unresolved.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    s.addresses.push_back(address);
    s.address_sizes.push_back(a->ai_addrlen);
  }
  freeaddrinfo(found);
  if (s.addresses.empty()) fail(s, "cannot resolve " + s.host);
}

// Starts a connect to the next address; false when none is left.
bool start_next_address(SocketStream& s, std::string& last_error) {
  // The socket is non-blocking, so connect usually returns EINPROGRESS and completion is checked
  // later in advance_tcp. rc 0 means it connected at once. last_error keeps only the latest
  // failure, for the message when every address has failed.
  while (s.next_address < s.addresses.size()) {
    const std::size_t i = s.next_address++;
    const int family = reinterpret_cast<const sockaddr*>(&s.addresses[i])->sa_family;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    const int one = 1;
    // The result is ignored. Delay on small writes costs speed, not correctness.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&s.addresses[i]), s.address_sizes[i]);
    if (rc == 0 || errno == EINPROGRESS) {
      s.fd = fd;
      s.tcp_connected = rc == 0;
      return true;
    }
    last_error = std::strerror(errno);
    ::close(fd);
  }
  return false;
}

// Runs only after TCP is connected, once per stream. On any failure fail frees whatever ctx or ssl
// was made, so no partly set-up TLS state survives.
bool start_tls(SocketStream& s) {
  const TrustAnchors& anchors = trust_anchors();
  if (anchors.ca_file.empty() && anchors.ca_dir.empty()) {
    fail(s, "no TLS trust anchors");
    return false;
  }
  ERR_clear_error();
  s.ctx = SSL_CTX_new(TLS_client_method());
  if (s.ctx == nullptr) {
    fail(s, "TLS set-up failed: " + openssl_reason());
    return false;
  }
  SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(s.ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(s.ctx, anchors.ca_file.empty() ? nullptr : anchors.ca_file.c_str(),
                                    anchors.ca_dir.empty() ? nullptr : anchors.ca_dir.c_str()) != 1) {
    fail(s, "cannot load TLS trust anchors: " + openssl_reason());
    return false;
  }
  s.ssl = SSL_new(s.ctx);
  if (s.ssl == nullptr || SSL_set_fd(s.ssl, s.fd) != 1) {
    fail(s, "TLS set-up failed: " + openssl_reason());
    return false;
  }
  bool named = false;
  // An IP literal is checked against the certificate's IP entries and sends no SNI, which only
  // takes a host name. A name is sent as SNI and also checked against the certificate.
  if (is_ip_literal(s.host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), s.host.c_str()) == 1;
  } else {
    named = SSL_set_tlsext_host_name(s.ssl, s.host.c_str()) == 1 && SSL_set1_host(s.ssl, s.host.c_str()) == 1;
  }
  if (!named) {
    fail(s, "TLS set-up failed for host " + s.host);
    return false;
  }
  // A write that must wait is retried with the same bytes from the caller's
  // queue, which may have moved in memory since.
  SSL_set_mode(s.ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  // Sets client mode so that SSL_do_handshake starts the handshake.
  SSL_set_connect_state(s.ssl);
  return true;
}

void advance_tcp(SocketStream& s) {
  if (!s.tcp_connected) {
    pollfd p{s.fd, POLLOUT, 0};
    // A zero timeout, so this never blocks. Not writable yet means the connect is still in
    // progress and the state stays connecting.
    if (::poll(&p, 1, 0) <= 0) return;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      ::close(s.fd);
      s.fd = -1;
      std::string last_error = std::strerror(error);
      // The failed address is dropped and the next one started on a new descriptor, so the caller
      // must take the watch again after each advance.
      if (!start_next_address(s, last_error)) {
        fail(s, "cannot connect to " + endpoint_text(s) + ": " + last_error);
      }
      return;
    }
    s.tcp_connected = true;
  }
  if (!s.tls) {
    s.state = StreamState::open;
    return;
  }
  // TLS is set up on the first advance after TCP connects. Later advances only step the handshake.
  if (s.ssl == nullptr && !start_tls(s)) return;
  SigpipeIgnored guard;
  ERR_clear_error();
  errno = 0;
  const int rc = SSL_do_handshake(s.ssl);
  if (rc == 1) {
    s.state = StreamState::open;
    return;
  }
  const int why = SSL_get_error(s.ssl, rc);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
    // Remembered for stream_watch, which polls for the direction the handshake waits on.
    s.tls_wants_write = why == SSL_ERROR_WANT_WRITE;
    return;
  }
  // The certificate result is checked first, so a rejected certificate is reported as such rather
  // than as a generic handshake error.
  const long verify = SSL_get_verify_result(s.ssl);
  if (verify != X509_V_OK) {
    fail(s, std::string("TLS certificate not trusted: ") + X509_verify_cert_error_string(verify));
  } else if (why == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    fail(s, "TLS handshake failed: connection closed");
  } else {
    fail(s, "TLS handshake failed: " + openssl_reason());
  }
}

IoResult tls_result(SocketStream& s, int rc, const char* what) {
  const int why = SSL_get_error(s.ssl, rc);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return {IoStatus::again, 0};
  if (why == SSL_ERROR_ZERO_RETURN) return {IoStatus::peer_closed, 0};
  if (why == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    // SSL_ERROR_SYSCALL with an empty error queue and rc 0 or errno 0 is an end of file without
    // close_notify, taken as the peer closing.
    if (errno == 0 || rc == 0) return {IoStatus::peer_closed, 0};
    fail(s, std::string(what) + " failed: " + std::strerror(errno));
    return {IoStatus::failed, 0};
  }
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
  // Where OpenSSL reports an unexpected end of file as its own error, that too is taken as the
  // peer closing, not as a failure.
  if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    ERR_clear_error();
    return {IoStatus::peer_closed, 0};
  }
#endif
  fail(s, std::string(what) + " failed: " + openssl_reason());
  return {IoStatus::failed, 0};
}

}  // namespace

// Closes without SSL_shutdown. Only stream_close sends close_notify.
void SocketStreamDeleter::operator()(SocketStream* stream) const {
  if (stream == nullptr) return;
  close_fd(*stream);
  delete stream;
}

// Always returns a handle, even on failure, so the caller reads the outcome from stream_state and
// stream_error. A NUL in the host is refused because c_str would cut the name at it.
SocketStreamHandle stream_connect(std::string_view host, int port, bool tls) {
  SocketStreamHandle s(new SocketStream);
  s->host = std::string(host);
  s->port = port;
  s->tls = tls;
  if (s->host.empty() || s->host.find('\0') != std::string::npos || port <= 0 || port > 65535) {
    fail(*s, "bad host or port");
    return s;
  }
  resolve(*s);
  if (s->state == StreamState::failed) return s;
  std::string last_error = "no address";
  if (!start_next_address(*s, last_error)) {
    fail(*s, "cannot connect to " + endpoint_text(*s) + ": " + last_error);
  }
  return s;
}

// Does nothing outside connecting, so it is harmless to call on an open or failed stream.
StreamState stream_advance(SocketStream& s) {
  if (s.state == StreamState::connecting) advance_tcp(s);
  return s.state;
}

IoResult stream_read(SocketStream& s, char* buffer, std::size_t size) {
  if (s.state != StreamState::open) return {IoStatus::failed, 0};
  // A zero size gives again, never peer_closed, since recv returning 0 for an empty buffer would
  // be taken as end of file.
  if (size == 0) return {IoStatus::again, 0};
  if (s.ssl != nullptr) {
    SigpipeIgnored guard;
    ERR_clear_error();
    errno = 0;
    // The length is capped at 1 << 30 because SSL_read takes an int. The caller gets fewer bytes
    // and reads again.
    const int rc = SSL_read(s.ssl, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
    if (rc > 0) return {IoStatus::ok, static_cast<std::size_t>(rc)};
    return tls_result(s, rc, "TLS read");
  }
  for (;;) {
    const ssize_t n = ::recv(s.fd, buffer, size, 0);
    if (n > 0) return {IoStatus::ok, static_cast<std::size_t>(n)};
    if (n == 0) return {IoStatus::peer_closed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::again, 0};
    fail(s, std::string("read failed: ") + std::strerror(errno));
    return {IoStatus::failed, 0};
  }
}

IoResult stream_write(SocketStream& s, std::string_view bytes) {
  if (s.state != StreamState::open) return {IoStatus::failed, 0};
  if (bytes.empty()) return {IoStatus::ok, 0};
  if (s.ssl != nullptr) {
    SigpipeIgnored guard;
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_write(s.ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)));
    if (rc > 0) return {IoStatus::ok, static_cast<std::size_t>(rc)};
    IoResult result = tls_result(s, rc, "TLS write");
    // For a write, a peer that has closed is a failure: the bytes cannot be delivered.
    if (result.status == IoStatus::peer_closed) {
      fail(s, "TLS write failed: connection closed");
      result.status = IoStatus::failed;
    }
    return result;
  }
  for (;;) {
    const ssize_t n = ::send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A short write returns the count sent, and the caller keeps the rest queued.
    if (n >= 0) return {IoStatus::ok, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::again, 0};
    fail(s, std::string("write failed: ") + std::strerror(errno));
    return {IoStatus::failed, 0};
  }
}

IdleWatch stream_watch(const SocketStream& s, bool want_write) {
  // A default watch names no descriptor.
  if (s.fd < 0 || s.state == StreamState::failed) return {};
  IdleWatch watch{s.fd, POLLIN, false};
  if (s.state == StreamState::connecting) {
    // The connect is waited on with POLLOUT, then the handshake in whichever direction OpenSSL
    // last asked for.
    watch.events = !s.tcp_connected ? POLLOUT : (s.tls_wants_write ? POLLOUT : POLLIN);
    return watch;
  }
  // POLLIN is always watched, and POLLOUT only when the caller has bytes to send.
  if (want_write) watch.events |= POLLOUT;
  // Bytes that TLS has already decrypted wait in OpenSSL, not in the socket.
  watch.ready = s.ssl != nullptr && SSL_pending(s.ssl) > 0;
  return watch;
}

StreamState stream_state(const SocketStream& s) { return s.state; }

const std::string& stream_error(const SocketStream& s) { return s.error; }

void stream_close(SocketStream& s) {
  // close_notify is sent only on an open TLS stream. The error queue is cleared after it, so
  // errors from a peer that has already gone do not reach a later openssl_reason.
  if (s.ssl != nullptr && s.state == StreamState::open) {
    SigpipeIgnored guard;
    ERR_clear_error();
    SSL_shutdown(s.ssl);
    ERR_clear_error();
  }
  close_fd(s);
  // A stream that had already failed keeps its first error instead of "closed".
  if (s.state != StreamState::failed) {
    s.state = StreamState::failed;
    s.error = "closed";
  }
}

}  // namespace platform
