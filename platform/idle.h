#pragma once
// The idle hook: every long wait (a sleep, an HTTP wait, a child process) calls
// it, so the chat link can read frames and answer pings meanwhile. It never
// consumes an event.

#include <functional>

namespace platform {

void set_idle_hook(std::function<void()> hook);  // an empty function removes it

// Calls the hook; a call from inside the hook itself does nothing.
void run_idle_hook();

}  // namespace platform
