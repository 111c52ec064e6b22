#pragma once
// The environment self-test: the fixture cases of a JSON Lines file and the
// built-in cases, one line per failed check and a summary line
// "env selftest: <n> fixtures, <f> unreadable, <c> pressable controls ok|FAIL".

#include <string>

namespace selftest {

// True only when at least one fixture case ran and none failed. An unreadable
// fixtures file prints "env selftest: no fixtures at <path>" and gives false.
// The game memory, the cooldown table and the run's learning marks are as
// they were before once it returns: the fixtures' invented games never reach
// a live run.
bool env_selftest(const std::string& fixtures_path);

}  // namespace selftest
