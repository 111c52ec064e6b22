#include "platform/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include "platform/output.h"
#include "platform/wait_stop.h"

namespace platform {

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number) { stop_signal = signal_number; }

}  // namespace

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Waits go on after the handler; the loop looks at the flag between its
  // steps, and a wait for the next event (a poll) ends with the signal all
  // the same.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A model call that trickles on for minutes must not hold the stop up.
  set_wait_stop(&stop_signal_received);
}

bool stop_signal_received() { return stop_signal != 0; }

void end_by_stop_signal() {
  const int signal_number = stop_signal != 0 ? stop_signal : SIGTERM;
  flush_output_at_end();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace platform
