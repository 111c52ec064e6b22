#pragma once
// The clock tool: the date and time in UTC and in local time, as the system's
// date program names the zone and the weekday for this process's environment
// and locale.

#include <string>

namespace tools {

// Appends one line "UTC: 2026-12-13 22:46:11 UTC (Sunday) | Local: ..." to out,
// or whatever the shell printed instead when date failed.
void get_time(std::string& out);

}  // namespace tools
