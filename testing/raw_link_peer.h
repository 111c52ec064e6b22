#pragma once
// A bare WebSocket server on loopback for link tests that need what a real
// Socket.IO server never sends: an open packet of the test's own, floods of
// packets nobody asked for, or a server that accepts and then stays silent.
// One thread: every call does what can be done at once and never waits, so a
// test interleaves it with polls of the link (or with a child process).
// Nothing is answered by itself: the test sends every Engine.IO packet text.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/websocket.h"

namespace vesk_testing {

class RawLinkPeer {
 public:
  RawLinkPeer();  // listens on 127.0.0.1, on a free port
  ~RawLinkPeer();
  RawLinkPeer(const RawLinkPeer&) = delete;
  RawLinkPeer& operator=(const RawLinkPeer&) = delete;

  bool ok() const { return port > 0; }
  std::string url() const;  // "http://127.0.0.1:<port>"

  // Accepts waiting connections, reads what came, answers upgrade requests
  // (unless silent) and writes what the sockets take of the queued frames.
  void step();

  // Queues one text frame for the newest upgraded connection; false when
  // there is none.
  bool send(std::string_view text);
  bool all_sent() const;  // every queued frame is written

  // Text frames of the newest upgraded connection, oldest first.
  const std::vector<std::string>& received() const;

  bool silent = false;  // accepts connections and never answers them
  int accepted = 0;     // connections accepted so far
  int port = 0;

 private:
  struct Connection {
    int fd = -1;
    bool upgraded = false;
    std::string head;  // the upgrade request as far as it came
    platform::WsReader reader;
    std::deque<std::string> out;
    std::size_t out_written = 0;
    std::vector<std::string> received;
  };
  void read_from(Connection& c);
  void write_to(Connection& c);
  Connection* newest_upgraded();
  const Connection* newest_upgraded() const;

  int listen_fd_ = -1;
  std::vector<Connection> connections_;
};

}  // namespace vesk_testing
