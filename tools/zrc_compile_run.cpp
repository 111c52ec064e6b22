/*
 * Compiles a code snippet with the zrc toolchain in a fresh sandbox folder, runs it, and gives
 * back the source to show and a one-line summary of its printed output, or the compiler's error
 * text. The snippet is first built as written; if that build fails, the error file is read back
 * and the call stops. When braced is false, the compiler's --to-zr rewrite makes a layout form,
 * which is tidied and built; if that build fails, the untidied rewrite is built instead. Whichever
 * form builds first becomes both the shown source and the binary that runs; if neither builds, the
 * first binary and the trimmed input stay.
 */
#include "tools/zrc_compile_run.h"

#include <cstddef>
#include <optional>

#include "env/base/ascii.h"
#include "platform/utf8.h"
#include "tools/sandbox.h"
#include "tools/zrc_toolchain.h"

namespace tools {
namespace {

constexpr int kRunSeconds = 2;
// Compiler messages and sources are small; a file past this is not read whole.
constexpr std::size_t kTextFileCap = std::size_t{1} << 20;
// A summary line over 140 bytes keeps a 45-byte head and a 65-byte tail joined by " ... ".
constexpr std::size_t kSummaryWhole = 140;
constexpr std::size_t kSummaryHead = 45;
constexpr std::size_t kSummaryTail = 65;

std::string read_text(const std::string& path) { return read_sandbox_file(path, kTextFileCap).value_or(""); }

// The whole file, or nothing when it is missing, unreadable or over the cap.
std::optional<std::string> read_whole(const std::string& path) {
  // Asking for one byte past the cap lets a longer file show up with a size above the cap, and
  // such a file is dropped rather than cut.
  std::optional<std::string> text = read_sandbox_file(path, kTextFileCap + 1);
  if (text && text->size() > kTextFileCap) return std::nullopt;
  return text;
}

// The compiler's layout form keeps the braced habits of the code it came from:
// no blank line between top-level blocks, and a ";" after print calls.
std::string tidy_layout(std::string_view text) {
  // A line is top level when it is non-empty and starts with neither a blank, a tab nor '#'. A
  // line feed is added before every top-level line after the first, so "fn a\n\tx\nfn b" becomes
  // "fn a\n\tx\n\nfn b\n". A trailing ';' is dropped from lines over 7 bytes that contain
  // "print(", CR is stripped, and every line, the last included, ends with '\n'.
  std::string tidied;
  bool had_top_level = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool top_level = !line.empty() && line.front() != '\t' && line.front() != ' ' && line.front() != '#';
    if (top_level) {
      if (had_top_level && !tidied.empty()) tidied += '\n';
      had_top_level = true;
    }
    if (line.size() > 7 && line.ends_with(';') && line.find("print(") != std::string_view::npos) {
      line.remove_suffix(1);
    }
    tidied.append(line);
    tidied += '\n';
  }
  return tidied;
}

// One line: runs of line ends become ", ", tabs a blank; a long line keeps its
// head and its tail.
std::string output_summary(std::string_view output) {
  // A run of CR and LF gives a single ", ", and line ends before the first kept character add
  // nothing. For example, "a\r\n\r\nb\tc" becomes "a, b c".
  output = base::trim_blanks(output);
  std::string line;
  bool line_end = false;
  for (char c : output) {
    if (c == '\n' || c == '\r') {
      line_end = true;
      continue;
    }
    if (line_end && !line.empty()) line += ", ";
    line_end = false;
    line += c == '\t' ? ' ' : c;
  }
  if (line.size() <= kSummaryWhole) return line;
  std::string summary(platform::utf8_head(line, kSummaryHead));
  summary += " ... ";
  summary += platform::utf8_tail(line, kSummaryTail);
  return summary;
}

}  // namespace

bool zrc_compile_run(std::string_view code, bool braced, std::string& source_out, std::string& output_out,
                     std::string& error_out) {
  // All three outputs are cleared first, so a failure leaves only error_out set.
  source_out.clear();
  output_out.clear();
  error_out.clear();
  SandboxDir dir("skarvel-zrc");
  if (const std::string problem = sandbox_problem(dir); !problem.empty()) {
    error_out = "sandbox unavailable: " + problem;
    return false;
  }
  const ZrcToolchain toolchain = find_zrc_toolchain();
  const std::string source = dir.file("gen.vesk");
  const std::string binary = dir.file("gen_bin");
  const std::string errors = dir.file("err.txt");
  write_new_file(source, code);
  const std::string braced_build = zrc_build_line(toolchain, source, binary, shell_word(errors));
  if (run_zrc_line(braced_build, dir, toolchain, {"err.txt", "gen_bin"}, kBuildLimits).status != 0) {
    error_out = read_text(errors);
    return false;
  }

  std::string chosen = binary;
  // The shown source starts as the trimmed input, and it stays that way unless a layout form
  // builds.
  source_out.assign(base::trim_blanks(code));
  if (!braced) {
    const std::string raw_path = dir.file("gen_raw.zr");
    const std::string rewrite = "ZRC_LIB=" + shell_word(toolchain.library) + " " + shell_word(toolchain.compiler) +
                                " --to-zr " + shell_word(source) + " " + shell_word(raw_path) + " >/dev/null 2>&1";
    std::optional<std::string> raw;
    // The rewrite is read only when it exits with status 0. read_whole drops one over the cap, so
    // an oversized rewrite counts as none.
    if (run_zrc_line(rewrite, dir, toolchain, {"gen_raw.zr"}, kBuildLimits).status == 0) raw = read_whole(raw_path);
    if (raw && !raw->empty()) {
      const std::string tidied = tidy_layout(*raw);
      const std::string tidied_path = dir.file("gen.zr");
      const std::string layout_binary = dir.file("gen_zr_bin");
      write_new_file(tidied_path, tidied);
      // The tidied form is tried first and the raw rewrite second, both with their errors
      // discarded. The first form that builds replaces the binary to run and the shown source.
      if (run_zrc_line(zrc_build_line(toolchain, tidied_path, layout_binary, "/dev/null"), dir, toolchain,
                       {"gen_zr_bin"}, kBuildLimits).status == 0) {
        source_out.assign(base::trim_blanks(tidied));
        chosen = layout_binary;
      } else if (run_zrc_line(zrc_build_line(toolchain, raw_path, layout_binary, "/dev/null"), dir, toolchain,
                              {"gen_zr_bin"}, kBuildLimits).status == 0) {
        source_out.assign(base::trim_blanks(*raw));
        chosen = layout_binary;
      }
    }
  }

  const std::string output_path = dir.file("out.txt");
  // A run with a nonzero status leaves output_out empty, but the call still reports success.
  if (run_zrc_line(zrc_run_line(chosen, kRunSeconds, output_path), dir, toolchain, {"out.txt"}, kRunLimits).status ==
      0) {
    const auto cap = static_cast<std::size_t>(kRunLimits.file_bytes);
    std::optional<std::string> printed = read_sandbox_file(output_path, cap);
    if (printed && !printed->empty()) output_out = output_summary(*printed);
  }
  // True whenever the first build succeeded and the trimmed input is not blank, whatever the run
  // did.
  return !source_out.empty();
}

}  // namespace tools
