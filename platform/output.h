#pragma once
// Standard output as the programs use it: buffered, each log line written out at
// once, everything waiting written out at every exit (normal, fatal, seal halt).
// Standard error is for seal and fatal messages only.

#include <string_view>

namespace platform {

// Writes one log line (a line feed is added) and writes it out at once.
void log_line(std::string_view line);

// Appends bytes to standard output's buffer; written out when more than 65536
// bytes wait, by log_line, by flush_output and at exit.
void write_output(std::string_view bytes);

void flush_output();

// Writes one line to standard error at once, after flushing standard output.
void error_line(std::string_view line);

// The platform's own warnings about what it refused to read or take (a file, an
// answer over its cap) go with the log lines on standard output, or to standard
// error in a program whose standard output carries only fixed lines.
void send_warnings_to_standard_error();

// Writes one warning line: as log_line, or as error_line after the switch.
void warning_line(std::string_view line);

}  // namespace platform
