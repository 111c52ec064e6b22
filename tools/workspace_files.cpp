/*
 * Implements the five workspace file tools. Each parses the argument text, screens the name with
 * is_safe_workspace_path and makes sure "<base>/workspace" exists. It then resolves the name
 * inside the workspace before touching the file, and appends its answer to `out`. Reads go through
 * the bounded workspace readers and writes through the platform writers. Listing and search run ls
 * and grep through a shell, with quoted arguments and a time limit.
 */
#include "tools/workspace_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "tools/workspace.h"

namespace tools {
namespace {

// Output and size caps in bytes: read answers, written content, the patched file and search
// output.
constexpr std::size_t kReadCap = 3600;
constexpr std::size_t kWriteCap = 65536;
constexpr std::size_t kPatchedCap = 65535;
constexpr std::size_t kSearchCap = 2200;
// A hit line holds the query, and the answer holds at most kSearchCap bytes:
// a longer query could never be shown, and grep's fixed-string search costs
// it dearly (seconds for 100 KB).
constexpr std::size_t kSearchQueryMaxBytes = kSearchCap;
// Listing and search have no limit of their own; they must still end.
constexpr double kShellLimitSeconds = 60;

constexpr std::string_view kReadRefused =
    "read_file refused: path must be a relative filename inside your scratch workspace (no /, .., or ~).";
constexpr std::string_view kReadMissing = "read_file error: file not found in workspace.";
constexpr std::string_view kWriteFormat = "write_file error: format must be 'filename\\ncontent'.";
constexpr std::string_view kWriteRefused = "write_file refused: filename must be a safe relative path inside workspace.";
constexpr std::string_view kWriteTooBig = "write_file refused: content exceeds 64 KB limit.";
constexpr std::string_view kWriteFailed = "write_file error: could not write file.";
constexpr std::string_view kEditFormat =
    "edit_file error: line 1 must be filename, followed by <<<OLD\\n...\\n===\\n...\\n>>>NEW.";
constexpr std::string_view kEditRefused = "edit_file refused: filename must be a safe relative path inside workspace.";
constexpr std::string_view kEditMarkers = "edit_file error: include exact markers <<<OLD\\n...\\n===\\n...\\n>>>NEW.";
constexpr std::string_view kEditEmptyOld = "edit_file error: <<<OLD block cannot be empty.";
constexpr std::string_view kEditMissing = "edit_file error: file not found in workspace.";
constexpr std::string_view kEditNotFound = "edit_file error: <<<OLD target text not found in file.";
constexpr std::string_view kEditTwice =
    "edit_file error: <<<OLD matched multiple locations; include more surrounding lines.";
constexpr std::string_view kEditTooBig = "edit_file refused: patched file exceeds size limit.";
constexpr std::string_view kEditFailed = "edit_file error: write failed.";
constexpr std::string_view kListRefused = "list_directory refused: unsafe relative path.";
constexpr std::string_view kListEmpty = "(empty workspace)";
constexpr std::string_view kSearchInvalid = "search_files error: invalid query.";
constexpr std::string_view kSearchNone = "No matches in workspace.";

constexpr std::string_view kOldMarker = "<<<OLD";
constexpr std::string_view kSeparator = "\n===\n";
constexpr std::string_view kNewMarker = ">>>NEW";

// Lines count from 1, both ends included.
struct LineRange {
  int64_t start = 0;
  int64_t end = 0;
};

// A range "start-end" with start >= 1 and end >= start; anything else means
// the whole file, without a word about it.
std::optional<LineRange> parse_line_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  const std::optional<int64_t> start = platform::parse_int64(text.substr(0, dash));
  const std::optional<int64_t> end = platform::parse_int64(text.substr(dash + 1));
  if (!start || !end || *start < 1 || *end < *start) return std::nullopt;
  return LineRange{*start, *end};
}

void append_numbered_lines(std::string_view file, LineRange range, std::string& out) {
  int64_t number = 0;
  // Walks lines only up to range.end, and a last line without a newline still counts. For
  // "a\nb\nc\nd" with 2-3 it appends "2: b\n3: c\n".
  while (!file.empty() && number < range.end) {
    const std::size_t newline = file.find('\n');
    const std::string_view line = file.substr(0, newline);
    file.remove_prefix(newline == std::string_view::npos ? file.size() : newline + 1);
    ++number;
    if (number >= range.start) {
      out += std::to_string(number);
      out += ": ";
      out += line;
      out += '\n';
    }
    // The whole output counts, what the caller had in it included.
    if (out.size() > kReadCap) return;
  }
}

// What the command printed, or "" when it could not be built or run: a failed
// run reads like an empty one.
std::string shell_capture(const std::string& command) {
  platform::ShellOptions options;
  options.time_limit_s = kShellLimitSeconds;
  return platform::run_shell(command, options).output;
}

// The text that grep found stays as it is; only the cut falls on a character
// boundary.
void append_search_hits(std::string_view hits, const std::string& workspace, std::string& out) {
  std::string rewritten;
  // Each copy of the absolute workspace path in a hit, matched without regard to case, becomes
  // "workspace", so the real folder never shows.
  base::replace_ci(hits, workspace, "workspace", rewritten);
  const std::string_view trimmed = base::trim_blanks(rewritten);
  out += platform::utf8_head(trimmed, kSearchCap);
}

}  // namespace

void read_file(std::string_view argument, std::string_view workspace_base, std::string& out) {
  std::string_view name = base::trim_blanks(argument);
  std::optional<LineRange> range;
  // The first colon past byte 0 splits name from range. A range that does not parse leaves `range`
  // empty, so the file comes back as if no colon were given.
  const std::size_t colon = argument.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    name = base::trim_blanks(argument.substr(0, colon));
    range = parse_line_range(base::trim_blanks(argument.substr(colon + 1)));
  }
  if (!is_safe_workspace_path(name)) {
    out += kReadRefused;
    return;
  }
  const std::optional<std::string> path = inside_workspace(make_workspace_dir(workspace_base), name);
  // The whole-file answer is a plain byte cut, so only that much is read.
  std::optional<std::string> file;
  // A ranged read needs every line before the range, so it loads the file whole, up to
  // kWorkspaceFileCap.
  if (path) file = range ? read_workspace_file(*path) : read_workspace_head(*path, kReadCap);
  if (!file) {
    out += kReadMissing;
    return;
  }
  if (range) {
    append_numbered_lines(*file, *range, out);
  } else {
    out += *file;
  }
}

void write_file(std::string_view argument, std::string_view workspace_base, std::string& out) {
  const std::size_t newline = argument.find('\n');
  // The name needs its own first line, so a missing newline or an empty first line is a format
  // error. The content is everything after the first newline, kept byte for byte, and may be
  // empty.
  if (newline == std::string_view::npos || newline == 0) {
    out += kWriteFormat;
    return;
  }
  const std::string_view name = base::trim_blanks(argument.substr(0, newline));
  const std::string_view content = argument.substr(newline + 1);
  if (!is_safe_workspace_path(name)) {
    out += kWriteRefused;
    return;
  }
  const std::string workspace = make_workspace_dir(workspace_base);
  // The size test follows the folder's creation, so even a refused write leaves the workspace
  // folder made.
  if (content.size() > kWriteCap) {
    out += kWriteTooBig;
    return;
  }
  const std::optional<std::string> path = inside_workspace(workspace, name);
  if (!path || !platform::write_file(*path, content, 0644)) {
    out += kWriteFailed;
    return;
  }
  // The reported size is the content's length, not a count returned by the writer.
  out += "ok: wrote ";
  out += std::to_string(content.size());
  out += " bytes to workspace/";
  out += name;
}

void edit_file(std::string_view argument, std::string_view workspace_base, std::string& out) {
  const std::size_t newline = argument.find('\n');
  if (newline == std::string_view::npos || newline == 0) {
    out += kEditFormat;
    return;
  }
  const std::string_view name = base::trim_blanks(argument.substr(0, newline));
  if (!is_safe_workspace_path(name)) {
    out += kEditRefused;
    return;
  }
  const std::string_view body = argument.substr(newline + 1);
  // Each marker is searched only after the previous one. For "f\n<<<OLD\nfoo\n===\nbar\n>>>NEW"
  // the body gives old_start 6, separator 10, new_start 15 and new_marker 19, so "\nfoo" and
  // "bar\n" before trimming. Any missing marker leaves npos, which flows through to the check
  // below.
  const std::size_t old_marker = body.find(kOldMarker);
  const std::size_t old_start = old_marker == std::string_view::npos ? old_marker : old_marker + kOldMarker.size();
  const std::size_t separator = old_start == std::string_view::npos ? old_start : body.find(kSeparator, old_start);
  const std::size_t new_start = separator == std::string_view::npos ? separator : separator + kSeparator.size();
  const std::size_t new_marker = new_start == std::string_view::npos ? new_start : body.find(kNewMarker, new_start);
  if (new_marker == std::string_view::npos) {
    out += kEditMarkers;
    return;
  }
  std::string_view old_text = body.substr(old_start, separator - old_start);
  std::string_view new_text = body.substr(new_start, new_marker - new_start);
  // The separator holds the newline ending the old text and the one starting the new, so only the
  // newline after <<<OLD and the one before >>>NEW are left to remove.
  if (!old_text.empty() && old_text.front() == '\n') old_text.remove_prefix(1);
  if (!new_text.empty() && new_text.back() == '\n') new_text.remove_suffix(1);
  if (old_text.empty()) {
    out += kEditEmptyOld;
    return;
  }

  const std::optional<std::string> path = inside_workspace(make_workspace_dir(workspace_base), name);
  const std::optional<std::string> file = path ? read_workspace_file(*path) : std::nullopt;
  if (!file) {
    out += kEditMissing;
    return;
  }
  const std::size_t at = file->find(old_text);
  if (at == std::string::npos) {
    out += kEditNotFound;
    return;
  }
  // The second search starts past the first match, so overlapping repeats such as "aa" in "aaa"
  // count as one.
  if (file->find(old_text, at + old_text.size()) != std::string::npos) {
    out += kEditTwice;
    return;
  }
  // This cannot underflow, since old_text was found in the file. Example: 100 bytes with 10
  // replaced by 25 gives 115.
  const std::size_t total = file->size() - old_text.size() + new_text.size();
  if (total > kPatchedCap) {
    out += kEditTooBig;
    return;
  }
  std::string patched;
  patched.reserve(total);
  patched.append(*file, 0, at);
  patched += new_text;
  patched.append(*file, at + old_text.size());
  // The rename replaces the file, so its permissions are carried over by hand.
  struct stat info{};
  // Keeps the permission, set-id and sticky bits of the existing file; 0644 is used only when stat
  // fails.
  const unsigned mode = ::stat(path->c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  if (!platform::write_file_atomic(*path, patched, mode)) {
    out += kEditFailed;
    return;
  }
  out += "ok: patched workspace/";
  out += name;
  out += " (";
  out += std::to_string(old_text.size());
  out += " -> ";
  out += std::to_string(new_text.size());
  out += " bytes, total ";
  out += std::to_string(total);
  out += " bytes).";
}

void list_directory(std::string_view argument, std::string_view workspace_base, std::string& out) {
  const std::string_view name = base::trim_blanks(argument);
  std::string dir = make_workspace_dir(workspace_base);
  // An empty name or "." lists the workspace itself.
  if (!name.empty() && name != ".") {
    if (!is_safe_workspace_path(name)) {
      out += kListRefused;
      return;
    }
    // Only a refused resolution stops here. The resolved path is not used, and the name is
    // appended as written.
    if (platform::resolve_inside(dir, name).status == platform::FileOpened::refused) {
      out += kListRefused;
      return;
    }
    // Listed by its name, so a link shows as the link itself; a folder that
    // is not there is left to the listing program to report.
    dir += '/';
    dir += name;
  }
  std::string listing;
  if (const std::optional<std::string> quoted = platform::shell_quote(dir)) {
    // Errors are merged into the output, so a failing ls still gives an answer, and head keeps 60
    // lines. A folder the quoting cannot handle gives the empty-workspace text.
    listing = shell_capture("ls -la -- " + *quoted + " 2>&1 | head -n 60");
  }
  if (listing.empty()) {
    out += kListEmpty;
    return;
  }
  out += base::trim_blanks(listing);
}

void search_files(std::string_view argument, std::string_view workspace_base, std::string& out) {
  const std::string_view query = base::trim_blanks(argument);
  // A query that is empty, over 2200 bytes, holds a single quote or a newline, or cannot be quoted
  // is refused before any shell runs.
  const std::optional<std::string> quoted_query = platform::shell_quote(query);
  if (query.empty() || query.size() > kSearchQueryMaxBytes || query.find('\'') != std::string_view::npos ||
      query.find('\n') != std::string_view::npos || !quoted_query) {
    out += kSearchInvalid;
    return;
  }
  const std::string workspace = make_workspace_dir(workspace_base);
  std::string hits;
  if (const std::optional<std::string> quoted_dir = platform::shell_quote(workspace)) {
    // -r walks subfolders, -n adds line numbers, -i ignores case and -F takes the query as fixed
    // text. Errors are dropped and only the first 40 hits are kept, so a grep failure reads as no
    // matches.
    hits = shell_capture("grep -rn -i -F -- " + *quoted_query + " " + *quoted_dir + " 2>/dev/null | head -n 40");
  }
  if (hits.empty()) {
    out += kSearchNone;
    return;
  }
  append_search_hits(hits, workspace, out);
}

}  // namespace tools
