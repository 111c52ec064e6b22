#include "platform/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr std::size_t flush_threshold = 65536;

bool warnings_to_standard_error = false;

// Plain write(2) on our own buffer: no iostream or stdio state to keep in step,
// and nothing is lost when the process leaves through exit() from anywhere.
std::string& pending() {
  static std::string* buffer = new std::string();  // never destroyed: used from atexit
  return *buffer;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe or full disk: nothing better to do than drop it
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void flush_at_exit() { flush_output(); }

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

}  // namespace

void flush_output() {
  std::string& buffer = pending();
  if (buffer.empty()) return;
  write_all(STDOUT_FILENO, buffer);
  buffer.clear();
}

void write_output(std::string_view bytes) {
  register_exit_flush();
  std::string& buffer = pending();
  buffer.append(bytes);
  if (buffer.size() > flush_threshold) flush_output();
}

void log_line(std::string_view line) {
  register_exit_flush();
  std::string& buffer = pending();
  buffer.append(line);
  buffer.push_back('\n');
  flush_output();
}

void error_line(std::string_view line) {
  flush_output();
  std::string text(line);
  text.push_back('\n');
  write_all(STDERR_FILENO, text);
}

void send_warnings_to_standard_error() { warnings_to_standard_error = true; }

void warning_line(std::string_view line) {
  if (warnings_to_standard_error) {
    error_line(line);
  } else {
    log_line(line);
  }
}

}  // namespace platform
