#pragma once
// The idle hook: every long wait (a sleep, an HTTP wait, a child process) calls
// it, so the chat link can read frames and answer pings meanwhile. It never
// consumes an event.
//
// The hook may name the socket its work waits on. Waits then sleep in poll on
// that socket together with their own descriptors, so a frame that arrives is
// read at once instead of at the end of a slice.

#include <poll.h>

#include <cstddef>
#include <functional>

namespace platform {

// What the hook's work waits for: a descriptor with its poll events, or
// `ready` when there is work already (bytes decrypted and waiting in memory).
struct IdleWatch {
  int fd = -1;
  short events = 0;
  bool ready = false;
};

// An empty hook removes it (and the watch with it).
void set_idle_hook(std::function<void()> hook, std::function<IdleWatch()> watch = {});

// Calls the hook; a call from inside the hook itself does nothing.
void run_idle_hook();

// The hook's watch as it stands now; fd -1 when there is none, and inside the
// hook itself.
IdleWatch idle_watch();

// Waits up to `timeout_ms` (0 or more) until one of `fds` or the hook's socket
// is ready, then runs the hook. The revents of `fds` are filled; gives how
// many of them are ready (0 when the wait ended by time, a signal or the
// hook's socket).
int idle_poll(pollfd* fds, std::size_t count, int timeout_ms);

}  // namespace platform
