#pragma once
// The tools self-test: its tool checks in a fresh scratch workspace.

namespace selftest {

// True when every check passed (after the summary line); false after the failure
// line of the first failing check.
bool tools_selftest();

}  // namespace selftest
