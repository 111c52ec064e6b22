#pragma once
// Shared by the tests of the Zorlan tools: the fake compiler (testing/fake_zrc)
// selected for the scope with a library folder and a fresh home, every command
// line the sandbox is handed, and the work folders those lines name.

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"
#include "tools/sandbox.h"

namespace tools::zrc_test {

inline std::vector<std::string>& seen_commands() {
  static std::vector<std::string> commands;
  return commands;
}

inline void record_command(const std::string& command) { seen_commands().push_back(command); }

// The compiler is a copy in a home that every account can read, so that a
// test can also run it as an ordinary user (testing/unprivileged.h) wherever
// the tree lies.
struct FakeCompiler {
  FakeCompiler()
      : home("zrchome"),
        library(home.path + "/zrc lib"),
        compiler(home.path + "/fake_zrc"),
        zrc_bin("ZRC_BIN", compiler.c_str()),
        zrc_lib("ZRC_LIB", library.c_str()),
        home_env("HOME", home.path.c_str()) {
    ::chmod(home.path.c_str(), 0755);
    platform::make_dirs(library, 0755);
    platform::write_file(compiler,
                         platform::read_file(vesk_testing::source_path("testing/fake_zrc")).value_or(""), 0755);
    seen_commands().clear();
    set_sandbox_observer(record_command);
  }
  ~FakeCompiler() { set_sandbox_observer(nullptr); }
  FakeCompiler(const FakeCompiler&) = delete;
  FakeCompiler& operator=(const FakeCompiler&) = delete;

  bool ok() const {
    return !home.path.empty() && platform::is_directory(library) && ::access(compiler.c_str(), X_OK) == 0;
  }

  platform::TempDir home;
  std::string library;
  std::string compiler;
  vesk_testing::ScopedEnv zrc_bin;
  vesk_testing::ScopedEnv zrc_lib;
  vesk_testing::ScopedEnv home_env;
};

// The work folders ("/tmp/vesk-<tag>-XXXXXX") named in the commands seen.
inline std::set<std::string> work_folders() {
  static const std::regex folder("/tmp/vesk-(zrcrun|skarvel-zrc)-[A-Za-z0-9]{6}");
  std::set<std::string> folders;
  for (const std::string& command : seen_commands()) {
    for (auto it = std::sregex_iterator(command.begin(), command.end(), folder); it != std::sregex_iterator(); ++it) {
      folders.insert(it->str());
    }
  }
  return folders;
}

// Work folders of the commands seen that still exist.
inline std::set<std::string> folders_left() {
  std::set<std::string> left;
  for (const std::string& folder : work_folders()) {
    if (platform::file_exists(folder)) left.insert(folder);
  }
  return left;
}

// The answer with the run time's digits replaced by "#", for exact comparison.
inline std::string without_elapsed(const std::string& answer) {
  static const std::regex elapsed("elapsed_ms=[0-9]+");
  return std::regex_replace(answer, elapsed, "elapsed_ms=#");
}

// The run time an answer reports, -1 when it reports none.
inline long elapsed_ms(const std::string& answer) {
  static const std::regex elapsed("elapsed_ms=([0-9]+)");
  std::smatch match;
  if (!std::regex_search(answer, match, elapsed)) return -1;
  return std::stol(match[1].str());
}

}  // namespace tools::zrc_test
