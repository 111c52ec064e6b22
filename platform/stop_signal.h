#pragma once
// A stop from outside (SIGTERM, SIGINT), for a program whose loop looks at it
// between two of its steps: so no state file is left half-replaced, and what
// the program still holds is written out before it ends. Each handler only
// records which signal came; HTTP waits end at once (platform/wait_stop.h).

namespace platform {

// Installs the handlers and names the check for the waits.
void install_stop_signals();

bool stop_signal_received();

// Ends the process by the signal that asked for the stop (SIGTERM when none
// did), its own action restored, once the output is flushed.
[[noreturn]] void end_by_stop_signal();

}  // namespace platform
