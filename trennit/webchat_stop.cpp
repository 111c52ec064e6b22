#include "trennit/webchat_stop.h"

#include <signal.h>
#include <unistd.h>

#include "platform/output.h"
#include "platform/wait_stop.h"

namespace trennit {

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop(int signal_number) { stop_signal = signal_number; }

}  // namespace

void install_webchat_stop() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  // Reads and writes of a request go on; the wait for the next one (a poll)
  // ends with the signal all the same.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  platform::set_wait_stop(&webchat_stop_asked);
}

bool webchat_stop_asked() { return stop_signal != 0; }

void end_by_stop_signal() {
  const int signal_number = stop_signal != 0 ? stop_signal : SIGTERM;
  platform::flush_output();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace trennit
