#include "platform/idle.h"

#include <utility>

namespace platform {
namespace {

std::function<void()>& idle_hook() {
  static std::function<void()> hook;
  return hook;
}

bool in_hook = false;

}  // namespace

void set_idle_hook(std::function<void()> hook) { idle_hook() = std::move(hook); }

void run_idle_hook() {
  // The hook reads the chat link, which may itself wait; a nested call would
  // reenter the link's reader in the middle of a frame.
  if (in_hook || !idle_hook()) return;
  in_hook = true;
  // A copy, so the hook may replace or remove itself while it runs.
  std::function<void()> hook = idle_hook();
  hook();
  in_hook = false;
}

}  // namespace platform
