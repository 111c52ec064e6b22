#pragma once
// A non-blocking TCP connection to a host and port, in the clear or in TLS.
// TLS verifies the certificate and the host name against the trust anchors
// (tls_trust.h), with SNI for host names; nothing falls back to an unverified
// connection. No call blocks but the host name look-up, which goes through the
// system resolver; waiting is the caller's, in poll on stream_watch.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/idle.h"

namespace platform {

struct SocketStream;
struct SocketStreamDeleter { void operator()(SocketStream* stream) const; };
using SocketStreamHandle = std::unique_ptr<SocketStream, SocketStreamDeleter>;

enum class StreamState { connecting, open, failed };

// Looks the host up (a name, an IPv4 address, or an IPv6 address without
// brackets) and starts connecting, with TCP_NODELAY. Never null: a failure
// shows as the failed state with its error text.
SocketStreamHandle stream_connect(std::string_view host, int port, bool tls);

// Advances the TCP connect and the TLS handshake as far as they go now.
StreamState stream_advance(SocketStream& stream);

enum class IoStatus { ok, again, peer_closed, failed };
struct IoResult {
  IoStatus status = IoStatus::again;
  std::size_t bytes = 0;  // bytes read or written when ok
};

// Reads what has arrived, at most `size` bytes. Only on an open stream.
IoResult stream_read(SocketStream& stream, char* buffer, std::size_t size);

// Writes as much as the socket takes now. Only on an open stream.
IoResult stream_write(SocketStream& stream, std::string_view bytes);

// What to poll for until the stream can make progress: the connect or the
// handshake, incoming bytes, or (when `want_write`) room to write. Ready when
// TLS holds decrypted bytes already; fd -1 once the stream is failed or closed.
IdleWatch stream_watch(const SocketStream& stream, bool want_write);

StreamState stream_state(const SocketStream& stream);
const std::string& stream_error(const SocketStream& stream);

// Ends the connection: a TLS close notice when it can go out at once, then the
// socket is closed. Further reads and writes fail.
void stream_close(SocketStream& stream);

}  // namespace platform
