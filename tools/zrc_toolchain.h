#pragma once
// Where the Zorlan compiler and its library are found, and the command lines
// that build and run with them. Both programs are outside this system; the
// lines run inside the sandbox (tools/sandbox.h), which shows the two paths
// read-only.

#include <string>
#include <string_view>

#include "tools/sandbox.h"

namespace tools {

struct ZrcToolchain {
  // ZRC_BIN; else home + "/.local/bin/zrc" when that is there and no folder;
  // else home + "/ai/vesk-lang/zorlan/build/zrc".
  std::string compiler;
  // ZRC_LIB; else home + "/vesk/zorlan/zrc/lib" when that is a folder; else
  // home + "/ai/vesk-lang/zorlan/zrc/lib".
  std::string library;
};

// Read from the process environment at each call; an empty variable counts as
// unset, and so does a path of 4095 bytes or more in the tests above.
ZrcToolchain find_zrc_toolchain();

// "ZRC_LIB='<lib>' '<zrc>' build '<source>' -o '<binary>' >" + log + " 2>&1",
// where log is a quoted path or /dev/null as it stands.
std::string zrc_build_line(const ZrcToolchain& toolchain, std::string_view source,
                           std::string_view binary, std::string_view log);

// "timeout -k 1 <seconds> '<binary>' >'<output>' 2>&1": a program that ignores
// the end signal is killed a second later.
std::string zrc_run_line(std::string_view binary, int seconds, std::string_view output);

// A path between single quotes, escaped.
std::string shell_word(std::string_view text);

// Runs a build or run line in the sandbox with the compiler and the library
// visible, handing back the named outputs (see run_sandboxed).
platform::ShellResult run_zrc_line(const std::string& line, const SandboxDir& dir, const ZrcToolchain& toolchain,
                                   std::initializer_list<std::string_view> outputs, const SandboxLimits& limits);

}  // namespace tools
