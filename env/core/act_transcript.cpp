#include "env/core/act_transcript.h"

#include "env/base/ascii.h"
#include "platform/fatal.h"

namespace env {

namespace {

constexpr int64_t kSentCommandsMax = 7;
constexpr std::size_t kDistinctListBytes = 377;

// Calls visit(line, is_command, command) for each non-empty line; the command
// is the trimmed rest of a command line, empty for the game's lines.
template <typename Visit>
void for_each_line(std::string_view transcript, Visit visit) {
  std::size_t at = 0;
  while (at < transcript.size()) {
    std::size_t end = transcript.find('\n', at);
    if (end == std::string_view::npos) end = transcript.size();
    const std::string_view line = transcript.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const bool is_command = line.size() >= 2 && line[0] == '>' && line[1] == ' ';
    visit(line, is_command, is_command ? base::trim_blanks(line.substr(2)) : std::string_view());
  }
}

bool listed(std::string_view list, std::string_view command) {
  if (command.empty()) return false;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(kActItemEnd, start);
    if (end == std::string_view::npos) end = list.size();
    if (base::equals_ci(list.substr(start, end - start), command)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void act_sent_commands(std::string_view transcript, int64_t& counter, std::string& out) {
  for_each_line(transcript, [&](std::string_view, bool is_command, std::string_view command) {
    if (!is_command || counter >= kSentCommandsMax) return;
    if (counter > 0) out += "; ";
    out += command;
    ++counter;
  });
}

void act_reply_lines(std::string_view transcript, std::string& out) {
  for_each_line(transcript, [&](std::string_view line, bool is_command, std::string_view) {
    if (is_command) return;
    out += line;
    out += '\n';
  });
}

void act_distinct_commands(std::string_view transcript, std::string& list) {
  for_each_line(transcript, [&](std::string_view, bool is_command, std::string_view command) {
    if (!is_command || list.size() >= kDistinctListBytes || listed(list, command)) return;
    list += command;
    list += kActItemEnd;
  });
}

void act_command_match(std::string_view transcript, std::string_view list, std::size_t item_start,
                       std::size_t item_end, int64_t& count) {
  platform::check(item_start <= item_end && item_end <= list.size(), "act_command_match: item outside its list");
  const std::string_view item = list.substr(item_start, item_end - item_start);
  for_each_line(transcript, [&](std::string_view, bool is_command, std::string_view command) {
    if (is_command && command == item) ++count;
  });
}

}  // namespace env
