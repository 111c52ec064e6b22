#pragma once
// Shared by the tests of the Zorlan tools: the fake compiler (testing/fake_zrc)
// selected for the scope with a library folder and a fresh home, every command
// line the sandbox is handed, the work folders those lines name and the
// processes still at work there, and builds made slow on the clock seam.

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dir_listing.h"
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

// The command lines of the processes that still name a work folder of the
// commands seen or work in one (the sandbox's own and everything its
// programs started), once none is left or 20 s have passed: nothing a call
// started may outlive it by more than moments.
inline std::vector<std::string> processes_left() {
  const std::set<std::string> folders = work_folders();
  std::vector<std::string> left;
  for (int round = 0; round < 400; ++round) {
    left.clear();
    for (const std::string& name : platform::list_directory("/proc").value_or(std::vector<std::string>{})) {
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process may end while it is read.
      std::string line;
      if (std::FILE* file = std::fopen(("/proc/" + name + "/cmdline").c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) line.append(buffer, n);
        std::fclose(file);
      }
      for (char& c : line) c = c == '\0' ? ' ' : c;
      char cwd[4096];
      const ssize_t n = ::readlink(("/proc/" + name + "/cwd").c_str(), cwd, sizeof cwd);
      const std::string where(cwd, n > 0 ? static_cast<std::size_t>(n) : 0);
      for (const std::string& folder : folders) {
        if (line.find(folder) != std::string::npos || where.starts_with(folder)) {
          left.push_back(where + ": " + line.substr(0, 200));
          break;
        }
      }
    }
    if (left.empty()) break;
    const timespec pause{0, 50000000};
    ::nanosleep(&pause, nullptr);
  }
  return left;
}

// For the scope, inside a FakeCompiler's, each build command takes the given
// seconds more on the clock seam than it really does, as a slow compiler
// would.
class SlowBuilds {
 public:
  explicit SlowBuilds(double seconds) {
    extra_per_build() = seconds;
    added() = 0;
    platform::set_clock_seam(&kSeam);
    set_sandbox_observer(record_slow);
  }
  ~SlowBuilds() {
    set_sandbox_observer(record_command);
    platform::set_clock_seam(nullptr);
  }
  SlowBuilds(const SlowBuilds&) = delete;
  SlowBuilds& operator=(const SlowBuilds&) = delete;

 private:
  static double& extra_per_build() {
    static double seconds = 0;
    return seconds;
  }
  static double& added() {
    static double seconds = 0;
    return seconds;
  }
  static double mono() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 + added();
  }
  static void record_slow(const std::string& command) {
    record_command(command);
    if (command.find("' build '") != std::string::npos) added() += extra_per_build();
  }
  static constexpr platform::ClockSeam kSeam{mono, nullptr, nullptr};
};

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
