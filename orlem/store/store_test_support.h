#pragma once
// For tests of code that keeps a persona's memory: a fresh HOME holding the
// folder that persona stores live in, removed with everything in it when the
// test ends.

#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace orlem::store_test {

struct FreshHome {
  platform::TempDir home{"store-home"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  bool ready = !home.path.empty() && platform::make_dirs(home.path + "/.local/share");
};

}  // namespace orlem::store_test
