#pragma once
// A stop from outside (SIGTERM, SIGINT): the event loop ends at the next
// cycle boundary, so no state file is left half-replaced and everything
// buffered is written out. HTTP waits end at once (platform/wait_stop.h), and
// the messages still queued get their bookkeeping but no reply.

namespace skarvel {

// Installs the handlers; each only records that a stop was asked for.
void install_stop_signals();

bool stop_signal_received();

}  // namespace skarvel
