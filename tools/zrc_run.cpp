/*
 * Implements the zrc_run tool. It takes the program from the argument and screens it, then in a
 * fresh sandbox folder copies the workspace's other Zorlan sources and writes the program under
 * the extension of its guessed dialect. A failed build is retried under the other extension, and
 * then, when a model URL is given, once more after try_repair asks the model for a corrected
 * program that overwrites prog_bin. Every build draws on one SandboxTimeBudget made before the
 * folder, while the run has its own limits. Byte caps bound every excerpt placed in the answer.
 */
#include "tools/zrc_run.h"

#include <signal.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "platform/utf8.h"
#include "tools/code_synthesis.h"
#include "tools/fenced_code.h"
#include "tools/sandbox.h"
#include "tools/workspace.h"
#include "tools/zrc_screen.h"
#include "tools/zrc_toolchain.h"

namespace tools {
namespace {

// The run's timeout. The tests see exit 124 after at least 2.9 s, and 137 about a second later for
// a program that ignores the first signal.
constexpr int kRunSeconds = 3;
// Files longer than this are skipped. Reading one byte past it tells an oversize file from one of
// exactly this size, which is still copied.
constexpr std::size_t kSupportFileMax = 65535;
// A bare ".zr" (3 bytes) is never copied, while "a.zr" passes this test.
constexpr std::size_t kSupportNameMin = 4;
constexpr std::size_t kRepairErrorBytes = 500;
// Applied after trimming, so 800 leading blanks and 1200 'x' come out as exactly 777 'x'.
constexpr std::size_t kFailureExcerpt = 777;
constexpr std::size_t kOutputExcerpt = 1200;
constexpr std::size_t kVerifiedCode = 1400;
// Compiler messages past this are never shown; the run's output file is
// bounded by the sandbox's file size limit.
constexpr std::size_t kMessagesCap = std::size_t{1} << 20;

constexpr std::string_view kSyntaxHint =
    "\nSYNTAX HINT: In Zorlan, array/slice brackets ALWAYS go AFTER the element type (`int[:]`, `const "
    "int[3][:]`, `var xs int[>..] = []` — NEVER `[]int` or `[][]int`), NO `:` before parameter types, and NO "
    "`->` before return types (`solve(cs const int[3][:], n int) bool:` in `.zr` or `fn solve(cs const "
    "int[3][:], n int) bool { ... }` in `.vesk`). Fix and call zrc_run again!";

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Case-sensitive substring tests. For example, "fn main() { print(1) }" has no ";" and is built as
// prog.zr first, while "import os;\nsolve() { }" counts as braced.
bool is_braced(std::string_view program) {
  return (holds(program, "fn main") || holds(program, "import ")) && holds(program, "{") && holds(program, ";");
}

// Other Zorlan sources of the workspace, so that a program can import them.
void copy_support_files(std::string_view workspace_base, const SandboxDir& dir) {
  // A missing or unreadable workspace lists as empty through value_or, so nothing is copied and
  // the build still goes ahead.
  const std::string workspace = make_workspace_dir(workspace_base);
  for (const std::string& name : platform::list_directory(workspace).value_or(std::vector<std::string>{})) {
    // The tests show "it's.zr" and ".hidden.zr" turned away here. The extension test below is
    // case-sensitive, so "Util.ZR" is skipped too.
    if (name.size() < kSupportNameMin || !is_safe_workspace_path(name)) continue;
    if (!name.ends_with(".zr") && !name.ends_with(".vesk")) continue;
    // These are the program's own file names in the sandbox, so workspace files of those names are
    // left out.
    if (name == "prog.zr" || name == "prog.vesk") continue;
    // Never through a link: one to a private file would carry it into the sandbox.
    std::optional<std::string> text = read_workspace_head(workspace + "/" + name, kSupportFileMax + 1);
    if (!text || text->size() > kSupportFileMax) continue;
    // A narrower screen than zrc_sandbox_refuses: a file importing "net.http" is still copied, but
    // run_command and ffi in any case are not.
    if (base::contains_any_ci(*text, {"run_command", "import ffi", "use ffi"})) continue;
    write_new_file(dir.file(name), *text);
  }
}

// The messages are trimmed before the cut, so leading blanks do not use up the 777 bytes. The hint
// ends every failure answer, even when the sandbox itself was unusable.
std::string failure_answer(std::string_view messages) {
  std::string answer = "zrc build FAILED:\n";
  answer += platform::utf8_head(base::trim_blanks(messages), kFailureExcerpt);
  answer += kSyntaxHint;
  return answer;
}

// A build that never ended, or whose status a signal gives (the
// out-of-memory killer, a kill -9), leaves nothing to say so: the line that
// does, the status told as every status is (platform::status_text), never
// as the limit, which only the limit running out is.
std::string how_it_ended(const platform::ShellResult& build) {
  if (build.timed_out) {
    return "\nzrc build stopped after " + std::to_string(static_cast<int>(sandbox_tool_seconds())) + " s";
  }
  if (build.status <= 128 || build.status >= 128 + NSIG) return "";
  return "\nzrc build ended with " + platform::status_text(build.status);
}

// Carries the outcome through the build tries. program starts as the extracted code and is
// replaced only by a repair whose build passed.
struct Build {
  bool passed = false;
  bool repaired = false;
  std::string program;
};

// The repair asks for the same dialect, so a layout repair keeps the layout
// extension: under the braced one it could never build.
void try_repair(const SandboxDir& dir, const ZrcToolchain& toolchain, std::string_view model_base_url,
                bool braced, Build& build) {
  // Only the first build's messages feed the request; the fallback's err_alt.txt is never read.
  const std::string errors = read_sandbox_file(dir.file("err.txt"), kMessagesCap).value_or("");
  std::string request = "Repair this Zorlan program so it compiles cleanly and preserves exact behavior:\n";
  request += build.program;
  request += "\nCompiler error:\n";
  request += platform::utf8_head(errors, kRepairErrorBytes);
  const std::string endpoint = std::string(model_base_url) + "/v1/chat/completions";
  std::string repaired;
  std::string printed;
  // A failed model call or an empty answer leaves build untouched, so the caller reports the first
  // build's failure.
  if (!synthesize_code(endpoint, endpoint, request, "", braced, repaired, printed) || repaired.empty()) return;
  const std::string path = dir.file(braced ? "repaired.vesk" : "repaired.zr");
  if (!write_new_file(path, repaired)) return;
  // The repaired binary takes prog_bin, the path the run uses. Its messages go to /dev/null, so
  // err.txt still holds the first build's words if this build fails too.
  if (run_zrc_line(zrc_build_line(toolchain, path, dir.file("prog_bin"), "/dev/null"), dir, toolchain, {"prog_bin"},
                   kBuildLimits).status != 0) {
    return;
  }
  build.passed = true;
  build.repaired = true;
  build.program = std::move(repaired);
}

}  // namespace

void zrc_run(std::string_view argument, std::string_view workspace_base, std::string_view model_base_url,
             std::string& out) {
  Build build;
  // Empty covers no code, a fence holding only blanks, and a one-line fence, as the tests show.
  extract_fenced_code(argument, build.program);
  if (build.program.empty()) {
    out += "zrc_run error: empty Zorlan code.";
    return;
  }
  // The screen runs before the sandbox folder exists, so a refused program never reaches the disk.
  if (zrc_sandbox_refuses(build.program)) {
    out += kZrcRefusal;
    return;
  }
  const bool braced = is_braced(build.program);
  // Made before any build, so all builds of this call share it. In the tests, after a first build
  // that hangs past it, neither the second build nor a repair request follows.
  const SandboxTimeBudget budget;
  SandboxDir dir("zrcrun");
  // An unusable sandbox still answers in the FAILED form with the hint, naming the problem.
  if (const std::string problem = sandbox_problem(dir); !problem.empty()) {
    out += failure_answer("sandbox unavailable, nothing was built or run: " + problem);
    return;
  }
  copy_support_files(workspace_base, dir);
  const std::string main_source = dir.file(braced ? "prog.vesk" : "prog.zr");
  // The guessed dialect picks the first extension, and the other extension catches a wrong guess.
  // That is how braced-looking code that only builds as layout still passes, without a repair
  // note.
  const std::string other_source = dir.file(braced ? "prog.zr" : "prog.vesk");
  const std::string binary = dir.file("prog_bin");
  const std::string errors = dir.file("err.txt");
  write_new_file(main_source, build.program);
  const ZrcToolchain toolchain = find_zrc_toolchain();

  // The first build's messages go to err.txt, which both try_repair and the failure answer read.
  // The fallback writes err_alt.txt, so it cannot overwrite them.
  const platform::ShellResult first = run_zrc_line(zrc_build_line(toolchain, main_source, binary, shell_word(errors)),
                                                   dir, toolchain, {"err.txt", "prog_bin"}, kBuildLimits);
  build.passed = first.status == 0;
  if (!build.passed) {
    write_new_file(other_source, build.program);
    build.passed = run_zrc_line(zrc_build_line(toolchain, other_source, binary, shell_word(dir.file("err_alt.txt"))),
                                dir, toolchain, {"prog_bin"}, kBuildLimits).status == 0;
  }
  if (!build.passed && !model_base_url.empty()) {
    try_repair(dir, toolchain, model_base_url, braced, build);
  }
  if (!build.passed) {
    // Both the quoted words and how_it_ended describe the first build only, even when the later
    // tries also failed.
    out += failure_answer(read_sandbox_file(errors, kMessagesCap).value_or("") + how_it_ended(first));
    return;
  }

  const std::string output_path = dir.file("out.txt");
  // Timed around the run alone, so elapsed_ms leaves out build time.
  const int64_t started = platform::wall_unix_nanos();
  const int status =
      run_zrc_line(zrc_run_line(binary, kRunSeconds, output_path), dir, toolchain, {"out.txt"}, kRunLimits).status;
  const int64_t elapsed_ms = (platform::wall_unix_nanos() - started) / 1000000;
  // Read up to the run's file size limit, then trimmed and cut to 1200 bytes for the answer.
  const std::string printed =
      read_sandbox_file(output_path, static_cast<std::size_t>(kRunLimits.file_bytes)).value_or("");

  out += "zrc build PASS";
  if (build.repaired) out += " (auto-repaired syntax; verified source below)";
  out += " | run exit=" + std::to_string(status);
  out += " | elapsed_ms=" + std::to_string(elapsed_ms);
  out += "\nstdout:\n";
  out += platform::utf8_head(base::trim_blanks(printed), kOutputExcerpt);
  // Only a repaired program is echoed, cut to 1400 bytes, because only then does the source that
  // ran differ from what the model sent.
  if (build.repaired) {
    out += "\nverified_code:\n";
    out += platform::utf8_head(build.program, kVerifiedCode);
  }
}

}  // namespace tools
