#pragma once
// A stop from outside (SIGTERM, SIGINT) ends the listening loop between two
// requests, so that what the chat turns hold for their files (the thought
// map, the cube's faces) is tried once more before the server ends; it then
// ends as the signal would have ended it. An HTTP wait in a turn ends at once
// (platform/wait_stop.h).

namespace trennit {

// Installs the handlers; each only records which signal asked for the stop.
void install_webchat_stop();

bool webchat_stop_asked();

// Ends the process by the signal that asked for the stop, its own action
// restored.
[[noreturn]] void end_by_stop_signal();

}  // namespace trennit
