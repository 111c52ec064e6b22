#include "platform/idle.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/output.h"

namespace platform {
namespace {

std::function<void()>& idle_hook() {
  static std::function<void()> hook;
  return hook;
}

std::function<IdleWatch()>& idle_watch_source() {
  static std::function<IdleWatch()> watch;
  return watch;
}

bool in_hook = false;

}  // namespace

void set_idle_hook(std::function<void()> hook, std::function<IdleWatch()> watch) {
  if (!hook) watch = {};
  idle_hook() = std::move(hook);
  idle_watch_source() = std::move(watch);
}

void run_idle_hook() {
  // Log lines that their stream could not take (standard output, or
  // standard error for warnings) go out as it takes them, at every wait,
  // with or without a hook.
  if (output_waiting()) flush_output();
  // The hook reads the chat link, which may itself wait; a nested call would
  // reenter the link's reader in the middle of a frame.
  if (in_hook || !idle_hook()) return;
  in_hook = true;
  // A copy, so the hook may replace or remove itself while it runs.
  std::function<void()> hook = idle_hook();
  hook();
  in_hook = false;
}

IdleWatch idle_watch() {
  if (in_hook || !idle_watch_source()) return {};
  const std::function<IdleWatch()> watch = idle_watch_source();
  return watch();
}

int idle_poll(pollfd* fds, std::size_t count, int timeout_ms) {
  const IdleWatch watch = idle_watch();
  std::vector<pollfd> all(fds, fds + count);
  if (watch.fd >= 0) all.push_back({watch.fd, watch.events, 0});
  // An output stream that takes bytes again ends the wait, so what waits
  // for it goes out at once (in the hook's run below).
  if (const pollfd output = output_watch(); output.fd >= 0) all.push_back(output);
  const int wait_ms = watch.ready || timeout_ms < 0 ? 0 : timeout_ms;
  int ready = ::poll(all.data(), all.size(), wait_ms);
  if (ready < 0 && errno != EINTR) ready = 0;
  int own_ready = 0;
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].revents = ready > 0 ? all[i].revents : 0;
    if (fds[i].revents != 0) ++own_ready;
  }
  run_idle_hook();
  return own_ready;
}

}  // namespace platform
