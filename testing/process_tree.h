#pragma once
// The processes a program under test started, read from /proc, so that a test
// can see that none of them outlives what should have ended it.

#include <sys/types.h>

#include <vector>

namespace vesk_testing {

// Every process below `pid` (children, their children, ...), as it stands now.
std::vector<pid_t> descendants_of(pid_t pid);

// Whether the process still runs: there and not a zombie (an orphan's zombie
// waits for a parent outside the test to collect it).
bool process_running(pid_t pid);

// Waits, up to `limit_s`, until none of the processes runs; gives whether that
// came about.
bool none_running(const std::vector<pid_t>& pids, double limit_s);

// The id of a process that ran and has ended (collected), for files named
// after a writer that is gone: no process has the id until the system hands
// it out again, which takes a long while.
pid_t ended_process_id();

}  // namespace vesk_testing
