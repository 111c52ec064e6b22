#include "skarvel/stop_signal.h"

#include <signal.h>

#include "platform/wait_stop.h"

namespace skarvel {

namespace {

volatile sig_atomic_t stop_asked = 0;

void on_stop_signal(int) { stop_asked = 1; }

}  // namespace

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Waits go on after the handler; the loop looks at the flag between cycles.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A model call that trickles on for minutes must not hold the stop up.
  platform::set_wait_stop(&stop_signal_received);
}

bool stop_signal_received() { return stop_asked != 0; }

}  // namespace skarvel
