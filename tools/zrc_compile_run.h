#pragma once
// Building and running one model-written Zorlan program for code synthesis.

#include <string>
#include <string_view>

namespace tools {

// Writes the code (as given) into a fresh work folder, builds it as the braced
// dialect, and, when braced is false, turns it into the layout dialect with the
// compiler's --to-zr, tidies that and builds it again (falling back to the
// untidied form, then to the braced binary). Runs the chosen binary for at most
// 2 seconds in the sandbox and removes the folder. The three outs are emptied
// first. source_out: the final source, trimmed; output_out: the one-line
// summary of what a run that ended with status 0 printed (at most 140 bytes, or
// 45 + " ... " + 65 when longer); error_out: the braced build's messages when
// that build failed. True when the braced build succeeded and the source is
// not empty, however the run ended. Its builds spend the seconds of the
// SandboxTimeBudget that lives, the tool call's.
bool zrc_compile_run(std::string_view code, bool braced, std::string& source_out, std::string& output_out,
                     std::string& error_out);
}  // namespace tools
