/*
 * Asks a chat model for a Zorlan program that solves a task, then screens, builds, runs and checks
 * each candidate, feeding each failure back as a fix request. system_prompt adds hints based on
 * words in the task. ask tries one model URL and falls back to the other. attempt_passes screens
 * the code before zrc_compile_run and check_prime_output. synthesize_code loops until a candidate
 * passes, sandbox time runs out, both model calls fail, or the last fix also fails.
 */
#include "tools/code_synthesis.h"

#include "env/base/text_match.h"
#include "model/chat_client.h"
#include "platform/utf8.h"
#include "tools/fenced_code.h"
#include "tools/prime_checks.h"
#include "tools/sandbox.h"
#include "tools/zrc_compile_run.h"
#include "tools/zrc_screen.h"

namespace tools {
namespace {

// Counts the fix rounds after the first answer: with fix running from 0 to 3, up to four
// candidates are tried before giving up.
constexpr int kFixRequests = 3;
// This limit is passed to utf8_head for the error text quoted in a fix prompt.
constexpr std::size_t kErrorShown = 700;
constexpr std::string_view kTemperature = "0.15";

constexpr std::string_view kBasePrompt =
    "Output ONLY valid Zorlan (.vesk) source code with NO markdown fences and NO prose. Zorlan rules: `fn "
    "name(n int) bool { ... }`, `var x = 0;`, `let y = 1;`, `for i in 2..limit { ... }` (ranges `a..b` are "
    "HALF-OPEN `[a, b)`, so 'up to N' inclusive MUST be `2..(N + 1)`, e.g. `2..20002` for 20,001!), `while d "
    "* d <= n { ... }`, `print(x);`, `var xs int[>..] = [];`. Word types: `int`, `real`, `bool`, `byte`. No "
    "`:` before types and no `->` before return types. Every statement inside `{}` ends with `;`. For timing "
    "use `import os; let t0 = time_ns();`. Remove any unused helper functions. Always include `fn main() { "
    "... }`.";

constexpr std::string_view kVisualHint =
    "\nThe user asked to VISUALIZE the data: render a clean ASCII Ulam spiral or 2D grid/histogram using '#' "
    "and '.' characters printed row by row (NOT a plain list of integers).";

constexpr std::string_view kBenchmarkHint =
    "\nThe user asked to COMPARE & BENCHMARK versions: implement all versions (v1 naive d++, v2 odd-only with "
    "`if n % 2 == 0 { return n == 2; }`, v3 prime-divisor list), verify all 3 produce identical counts, and "
    "print real elapsed milliseconds via `import os; time_ns()` (keep upper bound fast enough to finish in < "
    "1.5 s, e.g. 200000 or the requested bound if fast).";

constexpr std::string_view kPostQuantumHint =
    "\nREAL ZORLAN STDLIB `import crypto.pqc;` (namespace `crypto`, already in ZRC_LIB — use ONLY these exact "
    "functions, NEVER invent `crypto.curves` or `hex`):\n"
    "- `let client_pub, client_priv = crypto::x25519_mlkem768_client_keygen();` (both `byte[>..]`, hybrid "
    "X25519 + ML-KEM-768)\n"
    "- `let server_share, server_ss, ok_s = crypto::x25519_mlkem768_server_encaps(client_pub[..]);` "
    "(`byte[>..], byte[>..], bool`)\n"
    "- `let client_ss, ok_c = crypto::x25519_mlkem768_client_finish(client_priv[..], server_share[..]);` "
    "(`byte[>..], bool`)\n"
    "- `let ek, dk = crypto::mlkem768_keygen();` / `let ct, ss, ok = crypto::mlkem768_encaps(ek[..]);` / `let "
    "ss2, ok2 = crypto::mlkem768_decaps(dk[..], ct[..]);`\n"
    "- `let ek1024, dk1024 = crypto::mlkem1024_keygen();` / `crypto::pq_hybrid1024_keygen()` / "
    "`crypto::pq_hybrid1024_seal(pub, aad, pt)` / `crypto::pq_hybrid1024_open(priv, aad, pkt)`\n"
    "- `crypto::hex_encode(bytes[..])` or print byte lengths / match check `client_ss[..] == server_ss[..]`.";

// Hints are matched case-insensitively and stack: a task like "Compare and visualize primes" gets
// both the visual and the benchmark hint after the base rules.
std::string system_prompt(std::string_view task) {
  std::string prompt(kBasePrompt);
  if (base::contains_ci(task, "visualiz")) prompt += kVisualHint;
  if (base::contains_any_ci(task, {"compare", "benchmark", "performance"})) prompt += kBenchmarkHint;
  if (base::contains_any_ci(task, {"pqe", "pqc", "ml-kem", "mlkem", "x25519", "handshake", "crypto", "quantum"})) {
    prompt += kPostQuantumHint;
  }
  return prompt;
}

bool ask(std::string_view first, std::string_view second, const std::string& system, std::string_view user,
         std::string& answer) {
  // answer is cleared before each call so that text from a failed first call cannot leak into the
  // fallback's result.
  answer.clear();
  if (model::llm_chat_call(first, system, user, answer, "", kTemperature)) return true;
  answer.clear();
  return model::llm_chat_call(second, system, user, answer, "", kTemperature);
}

// A refused program never reaches the disk.
bool attempt_passes(const std::string& candidate, std::string_view task, bool braced, std::string& source_out,
                    std::string& output_out, std::string& error) {
  // On refusal the outputs are emptied and the refusal text becomes the error, which the next fix
  // prompt quotes.
  if (zrc_sandbox_refuses(candidate)) {
    source_out.clear();
    output_out.clear();
    error.assign(kZrcRefusal);
    return false;
  }
  if (!zrc_compile_run(candidate, braced, source_out, output_out, error)) return false;
  // A program that builds and runs still fails if its output does not pass the prime checks for
  // this task.
  return check_prime_output(task, source_out, output_out, error);
}

}  // namespace

bool synthesize_code(std::string_view url_a, std::string_view url_b, std::string_view request_text,
                     std::string_view task_text, bool braced, std::string& source_out, std::string& output_out) {
  const std::string system = system_prompt(task_text);
  std::string prompt;
  std::string answer;
  std::string candidate;
  std::string error;
  for (int fix = 0;; ++fix) {
    // With no time left for its build, a program would only cost a model call.
    if (!sandbox_time_left()) return false;
    // The first request goes to url_b with url_a as the fallback; fix requests reverse that order
    // and send the built fix prompt instead of the user's request.
    if (fix == 0 ? !ask(url_b, url_a, system, request_text, answer) : !ask(url_a, url_b, system, prompt, answer)) {
      return false;
    }
    // candidate holds what extract_fenced_code takes from the answer, and it is what the next fix
    // prompt quotes back.
    extract_fenced_code(answer, candidate);
    if (attempt_passes(candidate, task_text, braced, source_out, output_out, error)) return true;
    if (fix == kFixRequests) return false;
    // Pass numbers run from 1 to 3 to match kFixRequests: once the attempt at fix 3 fails, the
    // loop returns before building a fourth prompt.
    prompt = "Fix this Zorlan code (pass " + std::to_string(fix + 1) + "/3) for task:\n";
    prompt += request_text;
    prompt += "\nCode:\n";
    prompt += candidate;
    prompt += "\nError / check failure:\n";
    prompt += platform::utf8_head(error, kErrorShown);
    prompt += "\nOutput ONLY valid Zorlan code with no fences or prose.";
  }
}

}  // namespace tools
