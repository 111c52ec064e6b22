#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/idle.h"
#include "platform/temp.h"
#include "platform/wait_stop.h"
#include "testing/process_tree.h"
#include "testing/test_server.h"

namespace platform {
namespace {

double real_mono() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string quote_arg(std::string_view argument) { return shell_quote(argument).value_or("<refused>"); }

ShellOptions with_cap(std::size_t cap) {
  ShellOptions options;
  options.output_cap = cap;
  return options;
}

ShellOptions with_environment(std::vector<std::string> environment) {
  ShellOptions options;
  options.environment = std::move(environment);
  return options;
}

ShellOptions with_limit(double seconds) {
  ShellOptions options;
  options.time_limit_s = seconds;
  return options;
}

struct QuoteRow {
  const char* label;
  std::string_view argument;
  std::optional<std::string> expected;
};

TEST(ProcessTest, ShellQuote) {
  const QuoteRow rows[] = {
      {"plain", "abc", "'abc'"},
      {"empty", "", "''"},
      {"single quote", "it's", "'it'\\''s'"},
      {"only quotes", "''", "''\\'''\\'''"},
      {"shell syntax stays literal", "$(x) `y` \"z\" \\", "'$(x) `y` \"z\" \\'"},
      {"NUL refused", std::string_view("a\0b", 3), std::nullopt},
  };
  for (const QuoteRow& row : rows) EXPECT_EQ(shell_quote(row.argument), row.expected) << row.label;
}

TEST(ProcessTest, HostileArgumentStaysOneArgument) {
  TempDir dir("process-test");
  const std::string marker = dir.path + "/pwned";
  const std::string hostile = "'; touch " + marker + " #\n$(touch " + marker + ")";
  const ShellResult result = run_shell("printf '%s|' " + quote_arg(hostile) + " " + quote_arg("two words"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, hostile + "|two words|");
  EXPECT_FALSE(file_exists(marker));
}

struct StatusRow {
  const char* label;
  std::string command;
  int status;
  const char* told;  // status_text
};

// A status that a signal gives is told with the signal it stands for,
// whether the signal came or the command exited with the number itself.
TEST(ProcessTest, ExitStatus) {
  const StatusRow rows[] = {
      {"success", "true", 0, "status 0"},
      {"exit code", "exit 3", 3, "status 3"},
      {"signal is 128 + signal", "kill -TERM $$", 128 + SIGTERM, "status 143 (as SIGTERM)"},
      {"a SIGKILL before the limit", "kill -KILL $$", 128 + SIGKILL, "status 137 (as SIGKILL)"},
      {"the status of a SIGKILL, given by the command itself", "exit 137", 137, "status 137 (as SIGKILL)"},
      {"the status of an expired limit, given by the command itself", "exit 124", 124, "status 124"},
      {"unknown command", "no-such-command-vesk 2>/dev/null", 127, "status 127"},
      {"128, no signal's", "exit 128", 128, "status 128"},
      {"the first signal's", "exit 129", 129, "status 129 (as SIGHUP)"},
      {"a signal without a name", "exit 170", 170, "status 170 (as signal 42)"},
      {"the last signal's", "exit 192", 192, "status 192 (as signal 64)"},
      {"past every signal's", "exit 193", 193, "status 193"},
  };
  for (const StatusRow& row : rows) {
    const ShellResult result = run_shell(row.command);
    EXPECT_EQ(result.status, row.status) << row.label;
    EXPECT_FALSE(result.timed_out) << row.label;
    EXPECT_EQ(status_text(result.status), row.told) << row.label;
  }
  EXPECT_EQ(status_text(-1), "status -1") << "nothing could start";
}

TEST(ProcessTest, StandardErrorOnlyWhenMerged) {
  const std::string command = "echo out; echo err >&2";
  ShellOptions merged;
  merged.merge_stderr = true;
  EXPECT_EQ(run_shell(command, merged).output, "out\nerr\n");
  EXPECT_EQ(run_shell(command + " 2>/dev/null").output, "out\n");
}

// A megabyte each way: the input is written while the output is read, so a
// child that writes before it has read everything does not block.
TEST(ProcessTest, InputAndOutputFlowTogether) {
  ShellOptions options;
  options.input = std::string(1 << 20, 'x') + "end";
  options.output_cap = 2 << 20;
  const ShellResult result = run_shell("cat", options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, options.input);
  EXPECT_FALSE(result.truncated);
}

TEST(ProcessTest, ChildThatIgnoresItsInputDoesNotHurtUs) {
  ShellOptions options;
  options.input = std::string(1 << 20, 'x');
  const ShellResult result = run_shell("echo done", options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "done\n");
}

TEST(ProcessTest, OutputPastTheCapIsReadAndDropped) {
  const ShellResult result = run_shell("head -c 5000000 /dev/zero; echo finished >&2", with_cap(1000));
  EXPECT_EQ(result.status, 0);  // the child was never blocked on a full pipe
  EXPECT_EQ(result.output, std::string(1000, '\0'));
  EXPECT_TRUE(result.truncated);
  EXPECT_FALSE(run_shell("printf 12345", with_cap(5)).truncated);
}

TEST(ProcessTest, TimeLimitEndsTheChild) {
  const double start = real_mono();
  const ShellResult result = run_shell("sleep 30", with_limit(0.5));
  const double elapsed = real_mono() - start;
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.status, 124);
  EXPECT_GE(elapsed, 0.4);
  EXPECT_LT(elapsed, 30) << "the child was ended, not left to finish its sleep";
}

// The kill after the grace period stops a child that ignores SIGTERM. The
// child says "ready" once its trap is set; the limit is long enough for a
// loaded machine to get that far, and the output shows it did, so the status
// comes from the kill and never from a TERM that beat the trap.
TEST(ProcessTest, ChildIgnoringTermIsKilled) {
  const double start = real_mono();
  const ShellResult result = run_shell("trap '' TERM; echo ready; sleep 30", with_limit(3));
  const double elapsed = real_mono() - start;
  ASSERT_EQ(result.output, "ready\n") << "the trap was set before the limit";
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.status, 128 + SIGKILL);
  EXPECT_LT(elapsed, 30) << "the child was killed, not left to finish its sleep";
}

// A background process holding the pipe open does not keep us waiting for
// it, and it does not outlive the command that started it, though that
// command ended by itself.
TEST(ProcessTest, BackgroundHolderOfThePipeDoesNotHang) {
  const double start = real_mono();
  const ShellResult result = run_shell("sleep 30 & echo $!");
  const double elapsed = real_mono() - start;
  EXPECT_EQ(result.status, 0);
  EXPECT_LT(elapsed, 30) << "we returned before the holder's sleep ended";
  const pid_t holder = static_cast<pid_t>(std::atol(result.output.c_str()));
  ASSERT_GT(holder, 0);
  EXPECT_TRUE(vesk_testing::none_running({holder}, 5)) << "the background sleep ended with the command";
}

// The file whose presence asks for the stop: a plain function can look at it.
std::string& stop_file() {
  static std::string path;
  return path;
}
bool stop_file_there() { return file_exists(stop_file()); }

// The child says when it is ready by making the stop file; the stop then ends
// its whole group, a background process and one that ignores SIGTERM too,
// long before the time limit. After the stop nothing starts any more.
TEST(ProcessTest, AStopEndsTheChildsWholeGroup) {
  TempDir dir("process-stop");
  stop_file() = dir.path + "/stop";
  const std::string pid_file = dir.path + "/pid";
  set_wait_stop(&stop_file_there);
  const struct {
    const char* label;
    std::string trap;
  } rows[] = {{"ends on SIGTERM", ""}, {"ignores SIGTERM", "trap '' TERM; "}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    remove_tree(stop_file());
    const ShellResult result = run_shell(row.trap + "sleep 600 & echo $! > " + quote_arg(pid_file) + "; : > " +
                                             quote_arg(stop_file()) + "; wait",
                                         with_limit(120));
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.timed_out);
    const pid_t background = static_cast<pid_t>(std::atol(read_file(pid_file).value_or("0").c_str()));
    ASSERT_GT(background, 0);
    EXPECT_TRUE(vesk_testing::none_running({background}, 5)) << "the background sleep ended with the group";
    if (vesk_testing::process_running(background)) ::kill(background, SIGKILL);
  }
  const ShellResult after = run_shell("touch " + quote_arg(dir.path + "/started"));
  set_wait_stop(nullptr);
  EXPECT_TRUE(after.stopped);
  EXPECT_EQ(after.status, -1);
  EXPECT_FALSE(file_exists(dir.path + "/started"));
}

// `timeout` ends with the command it runs; what the command left behind in
// its group (here a process that ignores SIGTERM) is killed before the wait
// returns. It says "ready" once its trap is set, as above.
TEST(ProcessTest, TheTimeLimitEndsWhatTheCommandLeftBehind) {
  const ShellResult result =
      run_shell("sh -c 'trap \"\" TERM; echo ready $$; exec sleep 600' & wait", with_limit(3));
  ASSERT_TRUE(result.output.starts_with("ready ")) << "the trap was set before the limit: " << result.output;
  const pid_t left = static_cast<pid_t>(std::atol(result.output.c_str() + 6));
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.status, 124);
  EXPECT_TRUE(vesk_testing::none_running({left}, 5)) << "the sleep that ignores SIGTERM was killed";
  if (vesk_testing::process_running(left)) ::kill(left, SIGKILL);
}

TEST(ProcessTest, IdleHookRunsWhileWaiting) {
  // The child runs until the hook, after its fifth call, leaves the marker;
  // without the hook it would run into its limit.
  const std::string dir = make_temp_dir("idle-hook");
  ASSERT_FALSE(dir.empty());
  const std::string marker = dir + "/marker";
  int calls = 0;
  set_idle_hook([&calls, &marker] {
    if (++calls == 5) write_file(marker, "");
  });
  const ShellResult result =
      run_shell("while [ ! -e " + quote_arg(marker) + " ]; do sleep 0.01; done", with_limit(60));
  set_idle_hook({});
  remove_tree(dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.timed_out);
  EXPECT_GE(calls, 5);
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What the child's own environment holds, as `env` prints it, sorted.
std::vector<std::string> child_sees(const ShellOptions& options) {
  return sorted_lines(run_shell("env | grep -v '^PWD='", options).output);
}

// The locale of the test's own environment, taken away for the scope.
void clear_locale(vesk_testing::ScopedEnvList& env) {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (name == "LANG" || name.starts_with("LC_")) names.push_back(name);
  }
  for (const std::string& name : names) env.set(name, nullptr);
}

TEST(ProcessTest, AChildSeesOnlyTheEnvironmentBuiltForIt) {
  vesk_testing::ScopedEnvList env;
  clear_locale(env);
  env.set("NEVO_RAROR_TOKEN", "secret-session-token");
  env.set("NEVO_RAROR_PASSWORD", "hunter2");
  env.set("TZ", "Europe/Oslo");
  env.set("DISPLAY", ":7");
  env.set("PATH", "/usr/bin:/bin");
  const auto with_c_locale = [](std::vector<std::string> environment) {
    use_c_locale(environment);
    return with_environment(std::move(environment));
  };
  {
    SCOPED_TRACE("no locale of the agent's: the C locale");
    EXPECT_EQ(child_sees({}), (std::vector<std::string>{"LANG=C", "PATH=/usr/bin:/bin", "TZ=Europe/Oslo"}));
  }
  env.set("LANG", "C.UTF-8");
  env.set("LC_ALL", "C.UTF-8");
  env.set("LC_TIME", "C");
  const struct {
    const char* label;
    ShellOptions options;
    std::vector<std::string> seen;
  } rows[] = {
      {"the default: the path, the agent's locale and the zone",
       {},
       {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LC_TIME=C", "PATH=/usr/bin:/bin", "TZ=Europe/Oslo"}},
      {"a named variable is handed on, a missing one is not",
       with_environment(child_environment({"DISPLAY", "VESK_NEVER_SET"})),
       {"DISPLAY=:7", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LC_TIME=C", "PATH=/usr/bin:/bin", "TZ=Europe/Oslo"}},
      {"set entries come last and replace one of the same name",
       with_environment(child_environment({"DISPLAY"}, {"DISPLAY=:9", "LANG=C", "GIT_DIR=.git"})),
       {"DISPLAY=:9", "GIT_DIR=.git", "LANG=C", "LC_ALL=C.UTF-8", "LC_TIME=C", "PATH=/usr/bin:/bin",
        "TZ=Europe/Oslo"}},
      {"the C locale: LANG=C and no LC_* at all",
       with_c_locale(child_environment({"DISPLAY"}, {"LC_CTYPE=C.UTF-8"})),
       {"DISPLAY=:7", "LANG=C", "PATH=/usr/bin:/bin", "TZ=Europe/Oslo"}},
      {"an explicit environment stands as it is", with_environment({"PATH=/bin"}), {"PATH=/bin"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(child_sees(row.options), row.seen);
  }
  env.set("LANG", nullptr);
  env.set("LC_ALL", nullptr);
  env.set("LC_TIME", nullptr);
  pass_to_children_for_tests("VESK_STUB_");
  env.set("VESK_STUB_LOG", "/tmp/log");
  EXPECT_EQ(child_sees({}),
            (std::vector<std::string>{"LANG=C", "PATH=/usr/bin:/bin", "TZ=Europe/Oslo", "VESK_STUB_LOG=/tmp/log"}));
  pass_to_children_for_tests("");
  EXPECT_EQ(child_sees({}), (std::vector<std::string>{"LANG=C", "PATH=/usr/bin:/bin", "TZ=Europe/Oslo"}));
}

// A descriptor left open without close-on-exec (the chat link's socket, a
// file) never reaches the child: the shell holds its standard input, output
// and error only. The shell waits for ls with nothing else open, as it would
// not while a pipe's ends come and go in a pipeline.
TEST(ProcessTest, AChildInheritsNoDescriptorOfOurs) {
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const ShellResult result = run_shell("ls /proc/$$/fd; :");
  ::close(leaked);
  EXPECT_EQ(result.output, "0\n1\n2\n");
}

// A signal that this process ignores or blocks (as an agent started by
// nohup, or as a background job, ignores SIGHUP, SIGINT and SIGQUIT) is at
// its default in the child, as every program expects; the shell's own
// /proc shows it as exec left it.
TEST(ProcessTest, AChildIgnoresAndBlocksNoSignalOfOurs) {
  std::vector<std::pair<int, sighandler_t>> olds;
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ}) {
    olds.emplace_back(signal, ::signal(signal, SIG_IGN));
  }
  sigset_t blocked;
  sigset_t old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);
  const ShellResult result = run_shell("grep -E '^Sig(Blk|Ign)' /proc/$$/status | tr '\\t' ' '");
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  for (const auto& [signal, old] : olds) ::signal(signal, old);
  EXPECT_EQ(result.output, "SigBlk: 0000000000000000\nSigIgn: 0000000000000000\n");
}

TEST(ProcessTest, CommandWithNulCannotStart) {
  EXPECT_EQ(run_shell(std::string("echo a\0b", 8)).status, -1);
}

}  // namespace
}  // namespace platform
