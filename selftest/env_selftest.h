#pragma once
// The environment self-test: the fixture cases of a JSON Lines file and the
// built-in cases, one line per failed check and a summary line.

#include <string>

namespace selftest {

// True only when at least one fixture case ran and none failed. An unreadable
// fixtures file prints "env selftest: no fixtures at <path>" and gives false.
bool env_selftest(const std::string& fixtures_path);

}  // namespace selftest
