#pragma once
// Standard output as the programs use it: buffered, each log line written out at
// once, everything waiting written out at every exit (normal, fatal, seal halt).
// Standard error is for seal and fatal messages only.
//
// A program whose one loop must never stand still on its output (the agent's
// chat loop, the web chat server) switches to output that never waits: a log
// line that standard output cannot take now (a pipe whose reader lags, a
// terminal on hold) waits in a buffer of at most kOutputWaitingMaxBytes, which
// every wait of the loop drains as standard output takes it. When the reader
// falls that far behind, the oldest whole lines waiting are let go, and one
// line in their place counts them ("output: N log lines let go, standard
// output did not take them"); the lines after the gap, the newest, stay.
// Warnings sent to standard error wait for it the same way. At the exit, a
// stop or a fatal error, what waits is written within kOutputEndGraceMs, and
// what the reader did not take by then is let go, so the stop is never held
// up by a reader that does not read.

#include <poll.h>

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr std::size_t kOutputWaitingMaxBytes = 1 << 20;
inline constexpr int kOutputEndGraceMs = 2000;

// Writes one log line (a line feed is added) and writes it out at once. An
// entry past the bound of platform/log_entry.h is written bounded.
void log_line(std::string_view line);

// Appends bytes to standard output's buffer; written out when more than 65536
// bytes wait, by log_line, by flush_output and at exit.
void write_output(std::string_view bytes);

// Appends one log line, bounded as log_line bounds it, to the buffer without
// writing it out: it goes with the next line that is.
void buffer_log_line(std::string_view line);

// Writes out what waits; with output that never waits, only what standard
// output takes now.
void flush_output();

// Writes one line to standard error at once, after flushing standard output:
// for an end (a fatal error, a seal halt, a start that fails). With output
// that never waits, both within the end's grace.
void error_line(std::string_view line);

// The platform's own warnings about what it refused to read or take (a file, an
// answer over its cap) go with the log lines on standard output, or to standard
// error in a program whose standard output carries only fixed lines.
void send_warnings_to_standard_error();

// Writes one warning line: as log_line, or as error_line after the switch
// (once output never waits, as log_line does but on standard error).
void warning_line(std::string_view line);

// From now on output never waits (above); for the rest of the process.
void output_without_waiting();

// Whether output that never waits holds bytes standard output (or standard
// error) has not taken.
bool output_waiting();

// What a loop's poll watches for the output: POLLOUT on standard output (or
// standard error) while bytes wait for it, else fd -1 (which poll skips).
pollfd output_watch();

// Writes what waits at the end: within kOutputEndGraceMs when output never
// waits, else whole. The stop and the exit call it.
void flush_output_at_end();

}  // namespace platform
