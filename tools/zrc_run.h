#pragma once
// The compile-and-run tool: the model hands it a short Zorlan program, and it
// answers with the build verdict, the run's exit status and time, and what the
// program printed.

#include <string>
#include <string_view>

namespace tools {

// Takes the program out of the argument (extract_fenced_code), refuses it by
// the word screen before anything touches the disk, guesses its dialect
// (braced when it holds "fn main" or "import " and also "{" and ";"), copies
// the workspace's other Zorlan sources beside it, and builds it in the
// sandbox: once, then once more under the other dialect's extension, then,
// with a model server, once after one repair by synthesize_code. A built
// program runs for at most 3 seconds. Appends exactly one answer:
// "zrc_run error: empty Zorlan code.", the refusal, "zrc build FAILED:\n" with
// the first build's messages and the syntax hint, or "zrc build PASS" with the
// run report (and, after a repair, the verified source). model_base_url may be
// empty: then no repair is tried.
void zrc_run(std::string_view argument, std::string_view workspace_base, std::string_view model_base_url,
             std::string& out);

}  // namespace tools
