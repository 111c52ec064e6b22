/*
 * Keeps small key/value pairs for a session in a tab-separated workspace file, one "key<TAB>value"
 * row per line. session_set rewrites the whole file: it drops any row whose key matches
 * case-insensitively, appends the new row, and writes the result in one call. session_get reads
 * the same file and either lists it or returns the first matching value. Both use session_path and
 * for_each_row, so keys are matched the same way on write and read, and every result or error is
 * appended to out as text.
 */
#include "tools/session_values.h"

#include <optional>

#include "env/base/ascii.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "tools/workspace.h"

namespace tools {
namespace {

// Keys are limited to 64 bytes, stored values are cut by utf8_head at 500 bytes, and a full
// listing at 2000.
constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxValueBytes = 500;
constexpr std::size_t kListingCap = 2000;

constexpr std::string_view kUseKeyValue = "session_set error: use key=value.";
constexpr std::string_view kInvalid = "session_set error: invalid key or value.";
constexpr std::string_view kWriteFailed = "session_set error: could not write session file.";
constexpr std::string_view kEmpty = "(session empty)";

// Nothing when the file would lie outside the workspace (or it is not there).
std::optional<std::string> session_path(std::string_view workspace_base) {
  return inside_workspace(make_workspace_dir(workspace_base), ".session.tsv");
}

// Calls row(key, value, line) for each row of the file in order; a line with
// no tab, or with a tab as its first byte, is no row and is passed over. Stops
// when row returns false.
template <class Row>
void for_each_row(std::string_view text, Row row) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    if (!row(line.substr(0, tab), line.substr(tab + 1), line)) return;
  }
}

}  // namespace

void session_set(std::string_view argument, std::string_view workspace_base, std::string& out) {
  const std::size_t equals = argument.find('=');
  // A missing '=' or one at the start is a usage error. " =x" passes this check, but its key trims
  // to empty and is rejected as invalid below.
  if (equals == std::string_view::npos || equals == 0) {
    out += kUseKeyValue;
    return;
  }
  const std::string_view key = base::trim_blanks(argument.substr(0, equals));
  std::string_view value = base::trim_blanks(argument.substr(equals + 1));
  // A key may not hold a tab or newline, since those separate fields and rows. A value may hold a
  // tab, because rows are split at their first tab only.
  if (key.empty() || key.size() > kMaxKeyBytes || key.find_first_of("\t\n") != std::string_view::npos ||
      value.find('\n') != std::string_view::npos) {
    out += kInvalid;
    return;
  }
  const std::optional<std::string> path = session_path(workspace_base);
  if (!path) {
    out += kWriteFailed;
    return;
  }
  std::optional<std::string> old_text = read_workspace_file(*path);
  if (!old_text) {
    // A file that is there but cannot be read holds rows we would throw away.
    if (platform::file_exists(*path)) {
      out += kWriteFailed;
      return;
    }
    // A file that does not exist yet counts as empty.
    old_text.emplace();
  }
  std::string text;
  // The 2 covers the tab and newline of the new row.
  text.reserve(old_text->size() + key.size() + value.size() + 2);
  for_each_row(*old_text, [&](std::string_view row_key, std::string_view, std::string_view line) {
    // Rows with the same key in any letter case are dropped, so setting "Name" after "name" leaves
    // one row, placed last under the new spelling.
    if (!base::equals_ci(row_key, key)) {
      text += line;
      text += '\n';
    }
    return true;
  });
  text += key;
  text += '\t';
  text += platform::utf8_head(value, kMaxValueBytes);
  text += '\n';
  // Every kept row and the new one are written back in a single call. On failure only the error is
  // reported.
  if (!platform::write_file_atomic(*path, text, 0644)) {
    out += kWriteFailed;
    return;
  }
  out += "ok: session[";
  out += key;
  out += "] saved.";
}

void session_get(std::string_view argument, std::string_view workspace_base, std::string& out) {
  const std::string_view key = base::trim_blanks(argument);
  const std::optional<std::string> path = session_path(workspace_base);
  const std::optional<std::string> text = path ? read_workspace_file(*path) : std::nullopt;
  // A path outside the workspace, an unreadable file and an empty file all read as an empty
  // session.
  if (!text || text->empty()) {
    out += kEmpty;
    return;
  }
  if (key.empty()) {
    // An empty key lists the file's raw rows, trimmed and cut to 2000 bytes.
    out += platform::utf8_head(base::trim_blanks(*text), kListingCap);
    return;
  }
  bool found = false;
  for_each_row(*text, [&](std::string_view row_key, std::string_view value, std::string_view) {
    // The first case-insensitive match wins, and its value is returned as stored, which may be
    // empty.
    if (!base::equals_ci(row_key, key)) return true;
    out += value;
    found = true;
    return false;
  });
  if (found) return;
  out += "(session key '";
  out += key;
  out += "' not set)";
}

}  // namespace tools
