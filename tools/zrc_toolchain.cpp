/*
 * Finds the Zorlan compiler and library from the environment, with fixed fallbacks under HOME, and
 * builds the shell lines that compile and run a program. run_zrc_line then hands such a line to
 * run_sandboxed with both toolchain paths made visible.
 */
#include "tools/zrc_toolchain.h"

#include <sys/stat.h>

#include "platform/environment.h"
#include "platform/process.h"

namespace tools {
namespace {

// Paths longer than this count as absent without a stat call, so an overlong fallback candidate is
// treated as missing.
constexpr std::size_t kLongestPath = 4094;

bool stat_path(const std::string& path, struct stat& info) {
  return path.size() <= kLongestPath && ::stat(path.c_str(), &info) == 0;
}

bool is_file_like(const std::string& path) {
  struct stat info{};
  return stat_path(path, info) && !S_ISDIR(info.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat info{};
  return stat_path(path, info) && S_ISDIR(info.st_mode);
}

}  // namespace

ZrcToolchain find_zrc_toolchain() {
  const std::string home = platform::env_nonempty("HOME").value_or("");
  ZrcToolchain toolchain;
  // ZRC_BIN wins when it is non-empty. With HOME unset or empty, home is "", so the candidate
  // becomes "/.local/bin/zrc" at the root. The last fallback is taken without checking that it
  // exists.
  if (auto compiler = platform::env_nonempty("ZRC_BIN")) {
    toolchain.compiler = *compiler;
  } else if (const std::string local = home + "/.local/bin/zrc"; is_file_like(local)) {
    toolchain.compiler = local;
  } else {
    toolchain.compiler = home + "/ai/vesk-lang/zorlan/build/zrc";
  }
  if (auto library = platform::env_nonempty("ZRC_LIB")) {
    toolchain.library = *library;
  } else if (const std::string shipped = home + "/vesk/zorlan/zrc/lib"; is_folder(shipped)) {
    toolchain.library = shipped;
  } else {
    toolchain.library = home + "/ai/vesk-lang/zorlan/zrc/lib";
  }
  return toolchain;
}

// When shell_quote gives nothing, the word becomes '', an empty argument, so the word is never
// dropped.
std::string shell_word(std::string_view text) { return platform::shell_quote(text).value_or("''"); }

std::string zrc_build_line(const ZrcToolchain& toolchain, std::string_view source,
                           std::string_view binary, std::string_view log) {
  // Every piece is quoted except log, which is appended as given, so the caller must hand it in as
  // a ready shell word.
  return "ZRC_LIB=" + shell_word(toolchain.library) + " " + shell_word(toolchain.compiler) + " build " +
         shell_word(source) + " -o " + shell_word(binary) + " >" + std::string(log) + " 2>&1";
}

std::string zrc_run_line(std::string_view binary, int seconds, std::string_view output) {
  // For seconds 5 and binary /w/p this gives "timeout -k 1 5 '/w/p' >'<output>' 2>&1".
  return "timeout -k 1 " + std::to_string(seconds) + " " + shell_word(binary) + " >" + shell_word(output) +
         " 2>&1";
}

platform::ShellResult run_zrc_line(const std::string& line, const SandboxDir& dir, const ZrcToolchain& toolchain,
                                   std::initializer_list<std::string_view> outputs, const SandboxLimits& limits) {
  return run_sandboxed(line, dir, {toolchain.compiler, toolchain.library}, outputs, limits);
}

}  // namespace tools
