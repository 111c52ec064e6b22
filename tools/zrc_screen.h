#pragma once
// The word screen that every model-written Zorlan program passes before it is
// written to disk, and the sentence that answers a refused one.

#include <string_view>

namespace tools {

inline constexpr std::string_view kZrcRefusal =
    "zrc_run refused: sandboxed Zorlan execution does not allow shell, filesystem write, FFI, or "
    "network calls.";

// True when the program holds, in any ASCII case and anywhere (comments and
// strings too), one of the calls or imports that reach outside the program:
// run_command, write_file, delete_file, append_file, "import net.", "use net.",
// "import ffi", "use ffi".
bool zrc_sandbox_refuses(std::string_view program);

}  // namespace tools
