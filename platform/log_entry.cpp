#include "platform/log_entry.h"

#include <algorithm>

#include "platform/utf8.h"

namespace platform {
namespace {

// Room kept for the count line: its text with two numbers of 20 digits.
constexpr std::size_t kCountLineRoom = 64;

std::string count_line(std::size_t lines, std::size_t bytes) {
  return "... and " + std::to_string(lines) + (lines == 1 ? " more line (" : " more lines (") +
         std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
}

}  // namespace

bool log_entry_fits(std::string_view entry) {
  return entry.size() <= kLogEntryMaxBytes &&
         static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n')) < kLogEntryMaxLines;
}

std::string log_entry_bounded(std::string_view entry) {
  if (log_entry_fits(entry)) return std::string(entry);
  const std::size_t byte_room = kLogEntryMaxBytes - kCountLineRoom;
  // Whole lines, each with its line feed, while both bounds leave room for the count line.
  std::size_t kept = 0;
  std::size_t kept_lines = 0;
  while (kept_lines + 1 < kLogEntryMaxLines) {
    const std::size_t end = entry.find('\n', kept);
    if (end == std::string_view::npos || end + 1 > byte_room) break;
    kept = end + 1;
    ++kept_lines;
  }
  std::string bounded;
  if (kept_lines == 0) {
    // A first line too long alone: its head, on a line of its own.
    kept = utf8_cut_length(entry.substr(0, std::min(entry.find('\n'), entry.size())), byte_room - 1);
    bounded.assign(entry.substr(0, kept));
    bounded.push_back('\n');
  } else {
    bounded.assign(entry.substr(0, kept));
  }
  const std::size_t left_lines = static_cast<std::size_t>(std::count(entry.begin() + kept, entry.end(), '\n')) + 1;
  bounded += count_line(left_lines, entry.size() - kept);
  return bounded;
}

}  // namespace platform
