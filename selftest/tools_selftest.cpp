#include "selftest/tools_selftest.h"

#include "platform/output.h"

namespace selftest {

bool tools_selftest() {
  // Not built yet: the harness and its checks. Fails like a first failing check.
  platform::log_line("tools_selftest FAIL harness not built yet");
  return false;
}

}  // namespace selftest
