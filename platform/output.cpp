#include "platform/output.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/log_entry.h"

namespace platform {
namespace {

constexpr std::size_t flush_threshold = 65536;
constexpr std::size_t npos = std::string::npos;

bool warnings_to_standard_error = false;

// What waits for one stream (standard output, or standard error). Bytes
// before `sent` are out already and go at the next compaction. While output never waits, a gap that the
// reader's lag made is one count line that has not started to go out, at
// `gap_at`, grown in place while more lines are let go behind it.
struct Waiting {
  int fd = -1;
  bool to_file = false;  // a regular file, which never waits for a reader: known at the switch
  std::string bytes;
  std::size_t sent = 0;
  bool mid_line = false;  // the first line waiting has started to go out
  std::size_t gap_at = npos;
  std::size_t gap_length = 0;
  int64_t let_go = 0;
};

bool never_waits = false;

// Plain write(2) on our own buffers: no iostream or stdio state to keep in
// step, and nothing is lost when the process leaves through exit() from
// anywhere. Standard error waits only for the warnings of a program that
// sends them there, once output never waits.
Waiting& out() {
  static Waiting* state = [] {  // never destroyed: used from atexit
    Waiting* w = new Waiting();
    w->fd = STDOUT_FILENO;
    return w;
  }();
  return *state;
}
Waiting& err() {
  static Waiting* state = [] {
    Waiting* w = new Waiting();
    w->fd = STDERR_FILENO;
    return w;
  }();
  return *state;
}

bool holds_bytes(const Waiting& w) { return w.sent < w.bytes.size(); }

int64_t mono_millis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long a write may wait for the reader: not at all, until a time, or as
// long as the reader takes (output that waits, as a plain program's does).
struct WaitFor {
  bool forever = false;
  int64_t until_ms = 0;  // monotonic; a time already past means no wait
};

bool is_regular_file(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Writes bytes [sent, end) of `bytes` to the stream's fd, moving `sent`. A
// write that waits for the reader is only started once poll says the reader
// has room, and is at most PIPE_BUF bytes, which a pipe with room takes
// whole; a regular file never waits for a reader. False when the fd refuses
// for good (a closed pipe, a full disk): nothing better to do than drop what
// is left.
bool send_bytes(const Waiting& stream, const std::string& bytes, std::size_t& sent, const WaitFor& wait) {
  const int fd = stream.fd;
  const bool whole = wait.forever || stream.to_file;
  while (sent < bytes.size()) {
    if (!whole) {
      pollfd entry{fd, POLLOUT, 0};
      const int64_t left = wait.until_ms - mono_millis();
      const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return true;  // the reader has no room yet: the rest waits
    }
    const std::size_t piece = whole ? bytes.size() - sent : std::min<std::size_t>(bytes.size() - sent, PIPE_BUF);
    const ssize_t n = ::write(fd, bytes.data() + sent, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A descriptor that its opener made non-blocking: wait for room as above.
      if (whole) {
        pollfd entry{fd, POLLOUT, 0};
        (void)::poll(&entry, 1, -1);
      } else if (wait.until_ms <= mono_millis()) {
        return true;
      }
      continue;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Drops what is out from the front, now and then, so the buffer neither grows
// with what was written nor moves its bytes at every write.
void compact(Waiting& w) {
  if (w.sent == 0) return;
  if (w.sent < w.bytes.size()) w.mid_line = w.bytes[w.sent - 1] != '\n';
  if (w.gap_at != npos && w.gap_at < w.sent) w.gap_at = npos;  // the count line went out: the gap is told
  if (w.sent == w.bytes.size()) {
    w.bytes.clear();
    w.sent = 0;
    w.mid_line = false;
    return;
  }
  if (w.sent < flush_threshold && w.sent * 2 < w.bytes.size()) return;
  w.bytes.erase(0, w.sent);
  if (w.gap_at != npos) w.gap_at -= w.sent;
  w.sent = 0;
}

std::string let_go_line(const Waiting& w, int64_t lines) {
  return "output: " + std::to_string(lines) + (lines == 1 ? " log line" : " log lines") + " let go, " +
         (w.fd == STDERR_FILENO ? "standard error" : "standard output") + " did not take them\n";
}

// Over the bound, the oldest lines that have not started to go out are let
// go, down to half the bound, so the next lines find room and the bytes are
// not moved at every line. The count line stands where they were.
void let_go_oldest(Waiting& w) {
  if (w.bytes.size() - w.sent <= kOutputWaitingMaxBytes) return;
  std::size_t first = w.sent;
  if (w.mid_line) {
    const std::size_t end = w.bytes.find('\n', w.sent);
    first = end == npos ? w.bytes.size() : end + 1;
  }
  const bool grows_gap = w.gap_at == first;
  const std::size_t from = grows_gap ? first + w.gap_length : first;
  std::size_t to = from;
  int64_t lines = 0;
  while (to < w.bytes.size() && w.bytes.size() - to > kOutputWaitingMaxBytes / 2) {
    const std::size_t end = w.bytes.find('\n', to);
    to = end == npos ? w.bytes.size() : end + 1;
    ++lines;
  }
  if (lines == 0) return;
  w.let_go = (grows_gap ? w.let_go : 0) + lines;
  const std::string line = let_go_line(w, w.let_go);
  w.bytes.replace(first, to - first, line);
  w.gap_at = first;
  w.gap_length = line.size();
}

void write_waiting(Waiting& w, const WaitFor& wait) {
  if (!holds_bytes(w)) return;
  if (!send_bytes(w, w.bytes, w.sent, wait)) w.sent = w.bytes.size();
  compact(w);
}

void write_line_to(const Waiting& stream, std::string_view line, const WaitFor& wait) {
  std::string text(line);
  text.push_back('\n');
  std::size_t sent = 0;
  (void)send_bytes(stream, text, sent, wait);
}

WaitFor end_wait() {
  if (!never_waits) return WaitFor{true, 0};
  return WaitFor{false, mono_millis() + kOutputEndGraceMs};
}

// What the reader did not take within the end's grace is let go, so a second
// end (a fatal error, then the exit) does not wait again.
void write_at_end(const WaitFor& wait) {
  for (Waiting* w : {&out(), &err()}) {
    write_waiting(*w, wait);
    if (!never_waits) continue;
    w->sent = w->bytes.size();
    compact(*w);
  }
}

void flush_at_exit() { flush_output_at_end(); }

void register_exit_flush() {
  static const bool registered = [] {
    std::atexit(flush_at_exit);
    return true;
  }();
  (void)registered;
}

// Registers before main, so a process that never writes still flushes at exit
// and the flush runs after any later atexit handler that writes.
const bool exit_flush_registered = [] {
  register_exit_flush();
  return true;
}();

void append(Waiting& w, std::string_view bytes) {
  register_exit_flush();
  w.bytes.append(bytes);
  if (never_waits) let_go_oldest(w);
}

void append_entry(Waiting& w, std::string_view line) {
  if (log_entry_fits(line)) {
    w.bytes.append(line);  // the usual line, not copied twice
  } else {
    w.bytes.append(log_entry_bounded(line));
  }
  append(w, "\n");
}

}  // namespace

void flush_output() {
  const WaitFor wait = never_waits ? WaitFor{} : WaitFor{true, 0};
  write_waiting(out(), wait);
  write_waiting(err(), wait);
}

void flush_output_at_end() { write_at_end(end_wait()); }

void write_output(std::string_view bytes) {
  append(out(), bytes);
  if (out().bytes.size() - out().sent > flush_threshold) flush_output();
}

void buffer_log_line(std::string_view line) {
  append_entry(out(), line);
  if (out().bytes.size() - out().sent > flush_threshold) flush_output();
}

void log_line(std::string_view line) {
  append_entry(out(), line);
  flush_output();
}

void error_line(std::string_view line) {
  const WaitFor wait = end_wait();
  write_at_end(wait);
  write_line_to(err(), line, wait);
}

void send_warnings_to_standard_error() { warnings_to_standard_error = true; }

void warning_line(std::string_view line) {
  if (!warnings_to_standard_error) {
    log_line(line);
  } else if (never_waits) {
    // A warning is no end: it waits for standard error as a log line waits
    // for standard output.
    append_entry(err(), line);
    flush_output();
  } else {
    error_line(line);
  }
}

void output_without_waiting() {
  never_waits = true;
  out().to_file = is_regular_file(STDOUT_FILENO);
  err().to_file = is_regular_file(STDERR_FILENO);
}

bool output_waiting() { return never_waits && (holds_bytes(out()) || holds_bytes(err())); }

pollfd output_watch() {
  if (!never_waits) return {-1, 0, 0};
  if (holds_bytes(out())) return {STDOUT_FILENO, POLLOUT, 0};
  if (holds_bytes(err())) return {STDERR_FILENO, POLLOUT, 0};
  return {-1, 0, 0};
}

}  // namespace platform
