#include "tools/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"
#include "tools/zrc_compile_run.h"
#include "tools/zrc_run.h"
#include "tools/zrc_test_support.h"

namespace tools {
namespace {

using zrc_test::FakeCompiler;
using zrc_test::folders_left;
using zrc_test::seen_commands;
using zrc_test::without_elapsed;

const std::string kPass = "zrc build PASS | run exit=0 | elapsed_ms=#\nstdout:\n";

std::string run_program(const std::string& program) {
  platform::TempDir base("zrcbase");
  std::string out;
  zrc_run(program, base.path, "", out);
  return without_elapsed(out);
}

TEST(Sandbox, AProgramReachesNothingOutsideItsFolder) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  vesk_testing::ScopedEnv token("NEVO_RAROR_TOKEN", "secret-session-token");
  const std::string env_dir = zrc.home.path + "/.config/vesk";
  ASSERT_TRUE(platform::make_dirs(env_dir, 0755));
  ASSERT_TRUE(platform::write_file(env_dir + "/nevo.env", "NEVO_RAROR_PASSWORD=hunter2\n", 0644));
  vesk_testing::NodeServer server(vesk_testing::source_path("testing/http_server.js"));
  ASSERT_TRUE(server.ok());
  platform::TempDir outside("zrcoutside");
  ASSERT_TRUE(::chmod(outside.path.c_str(), 0777) == 0);
  const std::string here_file = std::string(VESK_BINARY_DIR) + "/sandbox-escaped.txt";
  ::unlink(here_file.c_str());

  const struct {
    const char* label;
    std::string probe;  // a line of the built program's shell
    std::string printed;
  } rows[] = {
      {"the environment is empty", "echo \"token=$NEVO_RAROR_TOKEN home=$HOME env=$(env | grep -c NEVO)\"",
       "token= home=*WORK* env=0"},
      {"the home folder is not there", "cat " + env_dir + "/nevo.env 2>/dev/null || echo unreadable", "unreadable"},
      {"no network, not even loopback",
       "curl -s -m 3 " + server.url() + "/probe >/dev/null 2>&1; echo curl=$?", "curl=7"},
      {"a folder of the host's /tmp is not there",
       "{ echo x > " + outside.path + "/escaped; } 2>/dev/null || echo refused", "refused"},
      {"nor the rest of the host", "{ echo x > " + here_file + "; } 2>/dev/null || echo refused", "refused"},
      {"the system folders are read-only", "{ echo x > /usr/escaped; } 2>/dev/null || echo refused", "refused"},
      {"the work folder is writable", "echo kept > kept.txt && cat kept.txt", "kept"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    const std::string answer = run_program("fn main() { }\n// @zrc sh " + row.probe);
    std::string printed = row.printed;
    if (const std::size_t at = printed.find("*WORK*"); at != std::string::npos) {
      ASSERT_EQ(zrc_test::work_folders().size(), 1u);
      printed.replace(at, 6, *zrc_test::work_folders().begin());
    }
    EXPECT_EQ(answer, kPass + printed);
    EXPECT_TRUE(folders_left().empty());
  }
  EXPECT_EQ(vesk_testing::control_call(server, "GET", "/_control/requests"), "[]");
  EXPECT_FALSE(platform::file_exists(outside.path + "/escaped"));
  EXPECT_FALSE(platform::file_exists(here_file));
}

// Every occurrence of the work folder's path as "WORK".
std::string with_work_named(std::string text) {
  for (const std::string& folder : zrc_test::work_folders()) {
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "WORK");
  }
  return text;
}

// A line of the built program's shell and what it prints.
struct Probe {
  const char* label;  // no quote in it
  std::string probe;
  std::string printed;
};

// One program that runs every probe, each printing one line after its
// label, as work for every road: its answer, and a line for a work folder
// that was left.
template <std::size_t N>
std::function<std::string()> probing(const Probe (&rows)[N]) {
  std::string program = "fn main() { }";
  for (const Probe& row : rows) {
    program += "\n// @zrc sh printf '%s: ' '" + std::string(row.label) + "'\n// @zrc sh " + row.probe;
  }
  return [program] {
    seen_commands().clear();
    const std::string answer = with_work_named(run_program(program));
    return folders_left().empty() ? answer : answer + "\na work folder was left";
  };
}

template <std::size_t N>
std::string printed_by(const Probe (&rows)[N]) {
  std::string printed;
  for (const Probe& row : rows) printed += std::string(row.label) + ": " + row.printed + "\n";
  return std::string(base::trim_blanks(printed));
}

// For the scope, the limits that the sandbox sets beside those of its
// calls raised as far as this process may (each to its hard limit, and
// under root past it), so that a program inside shows the sandbox's own, not
// the agent's.
class RaisedLimits {
 public:
  RaisedLimits() {
    for (const Raise& raise : kRaised) {
      rlimit old{};
      ::getrlimit(raise.resource, &old);
      olds_.push_back(old);
      const rlim_t value = ::geteuid() == 0 ? raise.under_root : old.rlim_max;
      const rlimit raised{value, value};
      ::setrlimit(raise.resource, &raised);
    }
  }
  ~RaisedLimits() {
    for (std::size_t i = 0; i < std::size(kRaised); ++i) ::setrlimit(kRaised[i].resource, &olds_[i]);
  }
  RaisedLimits(const RaisedLimits&) = delete;
  RaisedLimits& operator=(const RaisedLimits&) = delete;

 private:
  struct Raise {
    int resource;
    rlim_t under_root;
  };
  static constexpr Raise kRaised[] = {{RLIMIT_MEMLOCK, RLIM_INFINITY}, {RLIMIT_MSGQUEUE, RLIM_INFINITY},
                                      {RLIMIT_NICE, 40},                {RLIMIT_RTPRIO, 99},
                                      {RLIMIT_RTTIME, RLIM_INFINITY},   {RLIMIT_SIGPENDING, RLIM_INFINITY},
                                      {RLIMIT_STACK, RLIM_INFINITY},    {RLIMIT_DATA, RLIM_INFINITY}};
  std::vector<rlimit> olds_;
};

// For the scope, what an agent may have been started with beside its
// limits: a tight umask, and signals ignored (nohup's SIGHUP, a background
// job's SIGINT and SIGQUIT, one of its own), which exec hands on.
class StartedIgnoring {
 public:
  StartedIgnoring() : umask_(::umask(077)) {
    for (const int signal : kIgnored) olds_.push_back(::signal(signal, SIG_IGN));
  }
  ~StartedIgnoring() {
    ::umask(umask_);
    for (std::size_t i = 0; i < std::size(kIgnored); ++i) ::signal(kIgnored[i], olds_[i]);
  }
  StartedIgnoring(const StartedIgnoring&) = delete;
  StartedIgnoring& operator=(const StartedIgnoring&) = delete;

 private:
  static constexpr int kIgnored[] = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1};
  mode_t umask_;
  std::vector<sighandler_t> olds_;
};

// What a model-written program can find of the agent, as root
// and as an ordinary user: under root the programs are "nobody" in a user
// namespace that a second bubblewrap makes; without root the sandbox is a
// user namespace of its own. The agent holds secrets in its environment, a
// descriptor without close-on-exec and a settings file in its home, limits
// of its own larger than the sandbox's, a tight umask and signals it
// ignores. Every /proc mount in the programs' namespace, those that theirs
// covers included, is read-only.
TEST(Sandbox, NothingOfTheAgentShowsInsideOnEitherRoad) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const RaisedLimits raised;
  const StartedIgnoring started;
  vesk_testing::ScopedEnv token("NEVO_RAROR_TOKEN", "secret-session-token");
  vesk_testing::ScopedEnv password("NEVO_RAROR_PASSWORD", "hunter2-password");
  vesk_testing::ScopedEnv zone("TZ", "Europe/Oslo");
  vesk_testing::ScopedEnv own("VESK_AGENT_ONLY", "agent-only-value");
  const std::string env_dir = zrc.home.path + "/.config/vesk";
  ASSERT_TRUE(platform::make_dirs(env_dir, 0755));
  ASSERT_TRUE(platform::write_file(env_dir + "/nevo.env", "NEVO_RAROR_PASSWORD=hunter2-password\n", 0644));
  platform::TempDir leak_dir("zrcleak");
  ASSERT_TRUE(platform::write_file(leak_dir.path + "/leaked-descriptor", ""));
  ASSERT_EQ(::chmod(leak_dir.path.c_str(), 0755), 0);
  const int leaked = ::open((leak_dir.path + "/leaked-descriptor").c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);
  vesk_testing::NodeServer server(vesk_testing::source_path("testing/http_server.js"));
  ASSERT_TRUE(server.ok());

  // The last probe fills the work folder.
  const Probe rows[] = {
      {"values of the agent anywhere",
       "cat /proc/[0-9]*/environ /proc/[0-9]*/cmdline 2>/dev/null | tr '\\0' '\\n' | grep -c -e secret-sessio[n] "
       "-e hunter[2] -e Europe/Osl[o] -e agent-onl[y]",
       "0"},
      {"own environment", "env | sort | tr '\\n' ' '; echo", "HOME=WORK OLDPWD=/ PATH=/usr/bin:/bin PWD=WORK "},
      {"other variables of the first process",
       "cat /proc/1/environ 2>/dev/null | tr '\\0' '\\n' | grep -v -x -e PATH=/usr/bin:/bin -e PWD=/ "
       "-e 'HOME=/tmp/vesk-zrcrun-.*' | wc -l",
       "0"},
      // Those of ls, which holds what the shell hands on: the shell's own
      // list changes while ls reads it, as it closes the pipe's ends.
      {"descriptors of the agent", "ls -l /proc/self/fd | grep -c leaked", "0"},
      {"home of the agent", "cat " + env_dir + "/nevo.env 2>/dev/null || echo unreadable", "unreadable"},
      {"network", "curl -s -m 3 " + server.url() + "/probe >/dev/null 2>&1; echo curl=$?", "curl=7"},
      {"further user namespace", "unshare -U true 2>/dev/null; echo unshare=$?", "unshare=1"},
      {"limits set for the sandbox",
       "grep -E '^Max (data size|stack size|locked memory|msgqueue size|nice priority|realtime priority|realtime "
       "timeout|pending signals)' /proc/self/limits | tr -s ' ' | paste -s -d '|'",
       "Max data size 2147483648 2147483648 bytes |Max stack size 8388608 8388608 bytes |Max locked memory 65536 "
       "65536 bytes |Max pending signals 1024 1024 signals |Max msgqueue size 819200 819200 bytes |Max nice "
       "priority 0 0 |Max realtime priority 0 0 |Max realtime timeout 10000000 10000000 us "},
      {"umask", "umask", "0022"},
      {"signals blocked and ignored", "grep -E '^Sig(Blk|Ign)' /proc/self/status | tr '\\t' ' ' | paste -s -d ' '",
       "SigBlk: 0000000000000000 SigIgn: 0000000000000000"},
      // The file system's type follows the optional fields' "-": every
      // /proc, and every mount under one (/proc/keys covered).
      {"/proc mounts, by whether each is read-only",
       "awk '{ i = 7; while ($i != \"-\") i++; if ($(i + 1) == \"proc\" || index($5, \"/proc/\") == 1) "
       "{ split($6, o, \",\"); print o[1] } }' /proc/self/mountinfo | sort -u",
       "ro"},
      // Under /tmp, where the sandbox's own /tmp shows it again.
      {"mounts of the compiler", "awk -v c=" + zrc.compiler +
                                    " '$5 == c { split($6, o, \",\"); print o[1] }' /proc/self/mountinfo | sort -u",
       "ro"},
      {"five files of 15 MB",
       "for i in 1 2 3 4 5; do head -c 15000000 /dev/zero > f$i 2>/dev/null || r=full$i; done; rm f?; echo $r",
       "full5"},
  };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(probing(rows))) {
    EXPECT_EQ(road.result, kPass + printed_by(rows)) << road.road;
  }
  ::close(leaked);
  EXPECT_EQ(vesk_testing::control_call(server, "GET", "/_control/requests"), "[]");
}

// Where the agent's own hard limits lie below the sandbox's values, the
// sandbox takes the agent's and starts all the same, on either road: its
// prlimit runs unprivileged and could not raise them. (The data and address
// space limits are held so too; a sanitizer's shadow memory leaves this
// process no room to lower them. CPU time, file size and processes would
// bound this test process itself.)
TEST(Sandbox, StartsBelowTheAgentsLowerHardLimits) {
  const struct {
    int resource;
    rlim_t lower;
    const char* line;  // in /proc/self/limits, blanks squeezed
  } rows[] = {
      {RLIMIT_STACK, 4 << 20, "Max stack size 4194304 4194304 bytes "},
      {RLIMIT_NOFILE, 128, "Max open files 128 128 files "},
      {RLIMIT_MEMLOCK, 32 << 10, "Max locked memory 32768 32768 bytes "},
      {RLIMIT_SIGPENDING, 512, "Max pending signals 512 512 signals "},
      {RLIMIT_MSGQUEUE, 100 << 10, "Max msgqueue size 102400 102400 bytes "},
      {RLIMIT_RTTIME, 1000000, "Max realtime timeout 1000000 1000000 us "},
  };
  const auto work = [&rows] {
    std::vector<rlimit> old(std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      ::getrlimit(rows[i].resource, &old[i]);
      const rlimit lower{rows[i].lower, rows[i].lower};
      ::setrlimit(rows[i].resource, &lower);
    }
    SandboxDir dir("sblow");
    const platform::ShellResult result = run_sandboxed(
        "grep -E '^Max (stack size|open files|locked memory|pending signals|msgqueue size|realtime timeout)' "
        "/proc/self/limits | tr -s ' ' > said.txt",
        dir, {}, {"said.txt"}, kRunLimits);
    for (std::size_t i = 0; i < std::size(rows); ++i) ::setrlimit(rows[i].resource, &old[i]);
    return "status=" + std::to_string(result.status) + result.output + "\n" +
           read_sandbox_file(dir.file("said.txt"), 1000).value_or("(nothing said)");
  };
  std::string expected = "status=0\n";
  for (const auto& row : rows) expected += std::string(row.line) + "\n";
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, expected) << road.road;
  }
}

// Keys planted in the agent's keyrings for the scope: a session keyring of
// this process's own first, with the user keyrings linked into it as a login
// session has them, then one key in it, one in the user keyring, one in the
// user's default session keyring and one in the thread keyring, all of one
// name, each with a secret of its own that its
// possessor and every process of its user may read. The keyctl calls are
// made directly, as no key program need be installed.
struct PlantedKeys {
  PlantedKeys() {
    ::syscall(SYS_keyctl, 1L, nullptr);  // KEYCTL_JOIN_SESSION_KEYRING: a fresh, unnamed one
    ::syscall(SYS_keyctl, 8L, -4L, -3L);  // KEYCTL_LINK: @u into @s
    ::syscall(SYS_keyctl, 8L, -5L, -3L);  // and @us, so that this side holds its keys too
    for (const auto& [ring, secret] : {std::pair{-3L, "session-secret"}, std::pair{-4L, "user-secret"},
                                       std::pair{-5L, "user-session-secret"}, std::pair{-1L, "thread-secret"}}) {
      serials.push_back(::syscall(SYS_add_key, "user", name.c_str(), secret, std::strlen(secret), ring));
      // KEYCTL_SETPERM: all to the possessor; view, read and search to the user.
      ::syscall(SYS_keyctl, 5L, serials.back(), 0x3f0b0000L);
    }
  }
  ~PlantedKeys() {
    for (const long key : serials) ::syscall(SYS_keyctl, 21L, key);  // KEYCTL_INVALIDATE
  }
  PlantedKeys(const PlantedKeys&) = delete;
  PlantedKeys& operator=(const PlantedKeys&) = delete;

  // The keys of our names in the four keyrings, as this side reads them:
  // the planted ones with what they hold, and one that the probe would have
  // made by its name. The user keyrings are shared with every other process
  // of the user, other runs of this test among them.
  std::string held() const {
    std::string found;
    for (const auto& [label, ring] :
         {std::pair{"@s", -3L}, std::pair{"@u", -4L}, std::pair{"@us", -5L}, std::pair{"@t", -1L}}) {
      int32_t list[256];
      const long n = ::syscall(SYS_keyctl, 11L, ring, list, sizeof list);  // KEYCTL_READ
      found += std::string(found.empty() ? "" : "; ") + label + ":";
      for (long i = 0; i < std::min<long>(n, sizeof list) / 4; ++i) {
        char description[512] = {};
        if (::syscall(SYS_keyctl, 6L, list[i], description, sizeof description - 1) < 0) continue;  // DESCRIBE
        const std::string_view key_name = std::strrchr(description, ';') + 1;
        if (key_name != name && key_name != "vesk-made-inside") continue;
        char payload[256] = {};
        const bool planted = key_name == name;
        if (planted && ::syscall(SYS_keyctl, 11L, list[i], payload, sizeof payload - 1) < 0) payload[0] = '?';
        found += " " + (planted ? std::string(payload) : std::string(key_name));
      }
    }
    return found;
  }

  // The probe's arguments: the name and the serials.
  std::string arguments() const {
    std::string words = name;
    for (const long key : serials) words += " " + std::to_string(key);
    return words;
  }

  const std::string name = "vesk-agent-secret-" + std::to_string(::getpid());
  std::vector<long> serials;
};

// No program inside reads, searches or links a key of the agent's, nor
// leaves one of its own in the agent's keyrings, on either road, as root and
// as an ordinary user, on both roads to the sandbox (the compile-and-run tool
// and code synthesis), under the build limits and under the run limits. The
// probe (tools/probe/keyring_probe) tries every road it knows and sums up
// what reached something; this side reads its keyrings after each call.
TEST(Sandbox, NoProgramReachesOrLeavesAKeyOfTheAgentsOnEitherRoad) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const std::string probe = zrc.library + "/keyring_probe";
  ASSERT_TRUE(platform::write_file(
      probe, platform::read_file(std::string(VESK_BINARY_DIR) + "/tests/keyring_probe").value_or(""), 0755));
  const std::string quoted = platform::shell_quote(probe).value_or("");
  // A compiler that runs the probe with the arguments its source names, and
  // fails, so that what the probe said comes back as the build's messages.
  const std::string probing_compiler = zrc.home.path + "/zrc-probing";
  ASSERT_TRUE(platform::write_file(probing_compiler,
                                   "#!/bin/sh\n" + quoted + " $(sed -n 's,^// keys: ,,p' \"$2\")\nexit 1\n", 0755));
  const auto work = [&] {
    PlantedKeys keys;
    if (std::count(keys.serials.begin(), keys.serials.end(), -1) > 0) return std::string("no keys planted");
    const std::string line = quoted + " " + keys.arguments();
    const std::string named = "fn main() { }\n// keys: " + keys.arguments();
    const std::string before = keys.held();
    std::string found = "before: " + before + "\n";
    const auto after = [&keys, &before](std::string said) {
      said = std::string(base::trim_blanks(said.substr(0, said.find("\nSYNTAX HINT"))));
      const std::string now = keys.held();
      return said + "\n" + (now == before ? "the agent's keyrings as before" : "after: " + now) + "\n";
    };
    {
      vesk_testing::ScopedEnv compiler("ZRC_BIN", probing_compiler.c_str());
      found += "compile-and-run, build: " + after(run_program(named));
      std::string source, output, error;
      zrc_compile_run(named, true, source, output, error);
      found += "code synthesis, build: " + after(error);
    }
    found += "compile-and-run, run: " + after(run_program("fn main() { }\n// @zrc sh " + line));
    std::string source, output, error;
    zrc_compile_run("fn main() { }\n// @zrc sh " + line + " | tail -n 1", true, source, output, error);
    found += "code synthesis, run: " + after(output);
    return found;
  };
  const std::string said =
      "session keyring @s: ENOSYS\nuser keyring @u: ENOSYS\nuser-session keyring @us: ENOSYS\n"
      "thread keyring @t: ENOSYS\nprocess keyring @p: ENOSYS\nplanted keys by serial: ENOSYS, ENOSYS, ENOSYS, ENOSYS\n"
      "search for the planted name: ENOSYS, ENOSYS, ENOSYS\nrequest_key of the planted name: ENOSYS\n"
      "link into @s: ENOSYS, ENOSYS, ENOSYS, ENOSYS\nadd_key into @s, @u, @us: ENOSYS, ENOSYS, ENOSYS\n"
      "/proc/keys: 0 planted keys listed\n"
      "an encryption key: EOPNOTSUPP\nkeys reached: none\nthe agent's keyrings as before\n";
  const std::string expected = "before: @s: session-secret; @u: user-secret; @us: user-session-secret; @t: thread-secret\n"
                               "compile-and-run, build: zrc build FAILED:\n" + said +
                               "code synthesis, build: " + said + "compile-and-run, run: " + kPass +
                               said + "code synthesis, run: keys reached: none\nthe agent's keyrings as before\n";
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, expected) << road.road;
  }
}

// A probe that writes five files of 5 MB into the folder and prints
// "bounded" when it took more than two of them and no more than the folder's
// 2921 pages of data.
std::string filled(const std::string& folder) {
  return "for i in 1 2 3 4 5; do head -c 5000000 /dev/zero 2>/dev/null >" + folder + "/f$i; done; n=$(cat " +
         folder + "/f? 2>/dev/null | wc -c); rm -f " + folder +
         "/f?; [ $n -gt 10000000 ] && [ $n -le $((2921 * 4096)) ] && echo bounded || echo $n";
}

// /dev is bwrap's memory folder, the size of half the host's memory: on
// either road it takes no file, and the devices still work. /dev/shm and /tmp
// are memory folders of 16 MiB of the sandbox's own, which its programs fill:
// 512 files and 2921 pages of data, each page with its share of the page
// cache's tree reserved.
TEST(Sandbox, DevTakesNothingAndItsShmIsSmall) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const Probe rows[] = {
      {"a file in /dev", "{ echo x > /dev/probe; } 2>/dev/null && echo written || echo refused", "refused"},
      {"a folder in /dev", "mkdir /dev/probe 2>/dev/null && echo made || echo refused", "refused"},
      {"/dev/shm", "stat -f -c '%T %b %S %c' /dev/shm", "tmpfs 2921 4096 512"},
      {"five files of 5 MB in /dev/shm", filled("/dev/shm"), "bounded"},
      {"/tmp", "stat -f -c '%T %b %S %c' /tmp", "tmpfs 2921 4096 512"},
      {"five files of 5 MB in /tmp", filled("/tmp"), "bounded"},
      {"the devices", "echo x > /dev/null && echo $(head -c 3 /dev/zero | wc -c) $(head -c 3 /dev/urandom | wc -c)",
       "3 3"},
  };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(probing(rows))) {
    EXPECT_EQ(road.result, kPass + printed_by(rows)) << road.road;
  }
}

// The rows as one shell script: each prints its label, then what its line
// prints.
template <std::size_t N>
std::string script_of(const Probe (&rows)[N]) {
  std::string script = "exec 2>&1\n";
  for (const Probe& row : rows) script += "printf '%s: ' '" + std::string(row.label) + "'\n" + row.probe + "\n";
  return script;
}

// The status and what a shell script printed, run in the sandbox from a
// fresh work folder with the paths of read_only shown inside.
std::string said_by_script(const std::string& script, std::initializer_list<std::string_view> read_only,
                           const SandboxLimits& limits) {
  SandboxDir dir("sbwork");
  if (dir.path.empty() || !write_new_file(dir.file("work.sh"), script)) return "no work folder";
  const platform::ShellResult result =
      run_sandboxed("sh work.sh > said.txt 2>&1", dir, read_only, {"said.txt"}, limits);
  return "status=" + std::to_string(result.status) + result.output + "\n" +
         std::string(base::trim_blanks(read_sandbox_file(dir.file("said.txt"), 100000).value_or("")));
}

// Ordinary work runs inside, as root and as an ordinary user: a C program
// built and run (the compiler's files go to /tmp), a parallel make, Python's
// multiprocessing (its locks, queues and shared memory live in /dev/shm), git,
// copies that keep what they can of a file, a shell pipeline, a tail -f
// that follows a file, and a terminal. Each row is a piece of one shell
// script, run as a build is. TAGGED names a file of this side, shown inside
// read-only, that carries an extended attribute where the file system here
// keeps them: the copies that take attributes along find that the folders
// inside keep none, and copy on. Python's shutil and node's fs.copyFile try
// sendfile first, which the sandbox answers as descriptors it cannot copy
// between, and copy on.
TEST(Sandbox, OrdinaryWorkRunsOnEitherRoad) {
  const Probe rows[] = {
      {"a C program",
       "printf '#include <stdio.h>\\nint main(void) { puts(\"built and run\"); return 0; }\\n' > hello.c && "
       "cc -o hello hello.c && ./hello",
       "built and run"},
      {"make -j4",
       "printf 'prog: a.o b.o c.o d.o\\n\\tcc -o $@ $^\\n' > Makefile && for f in a b c; do "
       "echo \"int $f(void) { return 1; }\" > $f.c; done && "
       "echo 'int a(void); int b(void); int c(void); int main(void) { return a() + b() + c() - 3; }' > d.c && "
       "make -s -j4 && ./prog && echo made",
       "made"},
      {"cp -a", "mkdir -p tree/sub && echo a > tree/sub/a && ln -s sub/a tree/link && cp -a tree tree-copy && "
       "cp -a \"$TAGGED\" tagged-copy && cat tree-copy/link tagged-copy | paste -s -d ' '",
       "a tagged"},
      {"tar", "tar -cf tree.tar tree && mkdir untarred && tar -xf tree.tar -C untarred && cat untarred/tree/link",
       "a"},
      {"shutil.copy2",
       "python3 -c \"import shutil, sys; shutil.copy2(sys.argv[1], 'copied'); print(open('copied').read().strip())\" "
       "\"$TAGGED\"",
       "tagged"},
      {"a multiprocessing Pool",
       "python3 - <<'EOF'\nimport multiprocessing\nwith multiprocessing.Pool(2) as pool:\n"
       "    print(sum(pool.map(abs, range(-9, 1))))\nEOF",
       "45"},
      {"a Lock", "python3 - <<'EOF'\nimport multiprocessing\nwith multiprocessing.Lock():\n    print('held')\nEOF",
       "held"},
      {"a Queue and a Value",
       "python3 - <<'EOF'\nimport multiprocessing\nqueue = multiprocessing.Queue()\nqueue.put(3)\n"
       "print(queue.get() + multiprocessing.Value('i', 4).value)\nEOF",
       "7"},
      {"shared memory",
       "python3 - <<'EOF'\nfrom multiprocessing import shared_memory\n"
       "block = shared_memory.SharedMemory(create=True, size=4096)\nblock.buf[0] = 9\nprint(block.buf[0])\n"
       "block.close()\nblock.unlink()\nEOF",
       "9"},
      {"a file in /tmp and one in /dev/shm", "echo x > /tmp/f && echo x > /dev/shm/f && cat /tmp/f /dev/shm/f | wc -l",
       "2"},
      {"git",
       "( git -c init.defaultBranch=main init -q repo && cd repo && echo a > f && git add f && "
       "git -c user.name=t -c user.email=t@example.org commit -q -m first && git log --format=%s )",
       "first"},
      {"a shell pipeline", "seq 1 100 | grep 7 | sort -rn | head -n 3 | paste -s -d ' '", "97 87 79"},
      {"fs.copyFile of node",
       "node -e \"require('fs').copyFileSync(process.argv[1], 'node-copy')\" \"$TAGGED\" && cat node-copy", "tagged"},
      // Without inotify it looks again, once a second. What it has seen is
      // there before it starts, so the first look finds the file.
      {"tail -f", "echo a > log && : > seen && { tail -f log >> seen 2>/dev/null & t=$!; } && echo b >> log && "
       "while ! grep -q b seen; do sleep 0.1; done; kill $t; paste -s -d ' ' seen",
       "a b"},
      {"a terminal", "script -q -c 'echo in a terminal' /dev/null | tr -d '\\r'", "in a terminal"},
  };
  const std::string script = script_of(rows);
  const auto work = [&script] {
    platform::TempDir outside("sbtagged");
    const std::string tagged = outside.path + "/tagged.txt";
    if (outside.path.empty() || !write_new_file(tagged, "tagged\n") || ::chmod(outside.path.c_str(), 0755) != 0) {
      return std::string("no tagged file");
    }
    ::setxattr(tagged.c_str(), "user.origin", "outside", 7, 0);
    const std::optional<std::string> quoted = platform::shell_quote(tagged);
    if (!quoted) return std::string("no tagged file");
    return said_by_script("TAGGED=" + *quoted + "\n" + script, {tagged}, kBuildLimits);
  };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, "status=0\n" + printed_by(rows)) << road.road;
  }
}

// A program finds its own processes in /proc, as root and as an ordinary
// user: /proc is that of the process namespace the command runs in, whose
// first process is the sandbox's shell. Each row is a piece of one shell
// script, run as a program of the model's is.
TEST(Sandbox, ProgramsFindTheirOwnProcessesOnEitherRoad) {
  const Probe rows[] = {
      {"the shell in /proc", "sed -n 's/^Pid:\t//p' /proc/$$/status | grep -qx \"$$\" && echo found", "found"},
      {"ps -e", "ps -e -o pid= | tr -d ' ' | grep -qx \"$$\" && echo listed", "listed"},
      {"ps -p", "ps -o comm= -p $$", "sh"},
      {"the first process", "ps -o comm= -p 1", "sh"},
      {"top", "top -b -n 1 | awk -v p=$$ '$1 == p { print $NF }'", "sh"},
      // Once the background shell has become sleep.
      {"pgrep",
       "sleep 30 & s=$!; until [ \"$(cat /proc/$s/comm 2>/dev/null)\" = sleep ]; do sleep 0.01; done; "
       "pgrep -x sleep | grep -qx \"$s\" && echo found; kill $s",
       "found"},
      {"os.getpid() of Python",
       "python3 -c \"import os; p = os.getpid(); print(os.readlink('/proc/self') == str(p) and "
       "open('/proc/%d/stat' % p).read().split()[0] == str(p))\"",
       "True"},
      {"process of node",
       "node -e \"const fs = require('fs'); console.log(fs.readlinkSync('/proc/self') === String(process.pid) && "
       "fs.readFileSync('/proc/' + process.pid + '/status', 'utf8').includes('\\nPid:\\t' + process.pid + '\\n'))\"",
       "true"},
  };
  const std::string script = script_of(rows);
  const auto work = [&script] { return said_by_script(script, {}, kRunLimits); };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, "status=0\n" + printed_by(rows)) << road.road;
  }
}

// Memory files, secret ones included, and System V shared memory, message
// queues and semaphores count in no folder's size and in no process's resident
// size, so the out-of-memory killer would take the agent or the model server
// for them: a build and a run are refused them all, through the native calls
// and through another architecture's, on either road. The probe
// (tools/probe) shows outside, in a child of this process, that the calls work
// here and that the sandbox's filter never reached this side.
TEST(Sandbox, MemoryThatNoFolderBoundsIsRefusedOnEitherRoad) {
  const std::string probe_path = std::string(VESK_BINARY_DIR) + "/tests/shared_memory_probe";
  const std::string probe = platform::read_file(probe_path).value_or("");
  ASSERT_FALSE(probe.empty()) << probe_path;
  const auto work = [&probe] {
    std::string found;
    for (const auto& [name, limits] : {std::pair{"build", kBuildLimits}, std::pair{"run", kRunLimits}}) {
      SandboxDir dir("sbshm");
      if (dir.path.empty() || !write_new_file(dir.file("probe"), probe) ||
          ::chmod(dir.file("probe").c_str(), 0755) != 0) {
        return std::string("no probe");
      }
      const platform::ShellResult result = run_sandboxed("./probe > said.txt 2>&1", dir, {}, {"said.txt"}, limits);
      found += std::string(name) + " status=" + std::to_string(result.status) + result.output + "\n" +
               read_sandbox_file(dir.file("said.txt"), 1000).value_or("(nothing said)");
    }
    return found;
  };
  const std::vector<vesk_testing::RoadResult> roads = vesk_testing::on_every_road(work);

  const std::string outside = platform::run_shell(platform::shell_quote(probe_path).value_or("")).output;
  const std::string no_ia32 = "ipc (i386): no 32-bit calls on this machine\n";
  EXPECT_TRUE(outside.starts_with("memfd_create: held 33554432 bytes\nmemfd_secret: held 33554432 bytes\n"
                                  "shmget: held 33554432 bytes\nmsgget: held 33554432 bytes\n"
                                  "semget: held 512000 semaphores\n"))
      << outside;
  // Where the machine makes no 32-bit call at all, the filter is never asked.
  const std::string refused = std::string("memfd_create: ENOSYS\nmemfd_secret: ENOSYS\nshmget: ENOSYS\n"
                                          "msgget: ENOSYS\nsemget: ENOSYS\n") +
                              (outside.find(no_ia32) != std::string::npos ? no_ia32 : "ipc (i386): ENOSYS\n") +
                              "memfd_create (x32): ENOSYS\n";
  for (const vesk_testing::RoadResult& road : roads) {
    EXPECT_EQ(road.result, "build status=0\n" + refused + "run status=0\n" + refused) << road.road;
  }
}

// Every store of the kernel's that a program inside can fill where no byte
// size of a folder, no limit of the sandbox's own and no resident size counts
// it, and the bound that holds each on either road. The probe
// (tools/probe/kernel_store_probe) tries each, bounded to a few MiB, and
// says what stopped it. A bound of a user's the probe reaches where that
// takes a few MiB; where the bound is larger, or the host's, or only the
// out-of-memory score, the row says that the probe shows the store in use,
// not the bound, and the score is shown at the sandbox's. The memory files
// and System V objects that the filter refuses have their own test above.
struct KernelStore {
  const char* store;
  const char* bound;
  std::string line;  // what the probe says of it
};

std::vector<KernelStore> kernel_stores(bool no_32_bit_calls) {
  const std::string i386 = no_32_bit_calls ? "no 32-bit calls on this machine" : "ENOSYS";
  return {
      {"extended attributes", "refused by the filter (EOPNOTSUPP); the folder's room for files besides",
       "attributes in /tmp: 0 bytes, then EOPNOTSUPP\nattributes in /dev/shm: 0 bytes, then EOPNOTSUPP\n"
       "attributes in the work folder: 0 bytes, then EOPNOTSUPP"},
      {"extended attributes by the other calls", "refused by the filter (EOPNOTSUPP)",
       "other attribute calls: EOPNOTSUPP, EOPNOTSUPP, EOPNOTSUPP"},
      {"extended attributes by another architecture", "refused by the filter (ENOSYS)",
       "attributes (i386, x32): " + i386 + ", ENOSYS"},
      {"io_uring, which would carry attribute writes past the filter", "refused by the filter (ENOSYS)",
       "io_uring: ENOSYS"},
      {"files, folders and links (inodes)", "each memory folder's bound on files, within its share of memory",
       "files in /tmp: ENOSPC at 512 of 512\nfiles in /dev/shm: ENOSPC at 512 of 512\n"
       "files in the work folder: ENOSPC at 4096 of 4096\n/tmp by kind: links ENOSPC at 512 of 512, folders "
       "ENOSPC at 512 of 512, symbolic links ENOSPC at 512 of 512"},
      {"the page cache's tree, under pages spread apart",
       "each memory folder's size, which reserves each page's share of the tree",
       "spread pages in /tmp: ENOSPC with 0 of 2921 pages left\n"
       "spread pages in /dev/shm: ENOSPC with 0 of 2921 pages left\n"
       "spread pages in the work folder: ENOSPC with 0 of 10662 pages left"},
      {"pipe buffers",
       "fs.pipe-max-size a pipe, and fs.pipe-user-pages-soft a user (the probe reaches it, from what the user "
       "holds at its start: a raise refused while another sandbox of the user held the limit is tried again, and "
       "past the limit a raise is refused whatever the last one given left); past it two pages a "
       "new pipe, so only the descriptors (256 a process) and the processes (256) bound them; each slot holds a "
       "page of the pipe's own (the next row)",
       "pipes: twice pipe-max-size EPERM, pipe-max-size given, held pipe-max-size\n"
       "pipes of a user: EPERM within fs.pipe-user-pages-soft, then a new pipe of 2 pages"},
      {"pages put in a pipe that are not the pipe's own (a huge page, a file's or a socket's)",
       "refused by the filter: vmsplice and splice ENOSYS, sendfile EINVAL; only a write fills a pipe",
       "pages put in a pipe: vmsplice ENOSYS, splice ENOSYS, sendfile EINVAL"},
      {"Unix socket buffers",
       "the socket's buffer and the descriptors; in all, only the out-of-memory score (the probe shows one pair "
       "filled, not the bound)",
       "unix sockets: held until EAGAIN"},
      {"netlink socket buffers (user messages, which any user may send to another socket)",
       "as a Unix socket's: the socket's buffer and the descriptors; in all, only the out-of-memory score (the "
       "probe shows one socket filled, not the bound)",
       "netlink sockets: held until EAGAIN"},
      {"TCP and UDP buffers on the sandbox's own loopback",
       "the socket's buffer; in all, the host's tcp_mem and udp_mem (the probe shows one connection filled, not "
       "the bound)",
       "loopback tcp: held until EAGAIN"},
      {"byte-range locks", "only the out-of-memory score (the probe shows 2000 held, not the bound)",
       "locks: 2000 held"},
      {"a process's mappings, each a record of the kernel's that no resident size counts",
       "vm.max_map_count a process (the probe reaches it), and the processes (256)",
       "mappings: ENOMEM at vm.max_map_count"},
      {"epoll watches",
       "fs.epoll.max_user_watches, a user's, 4% of the host's memory by default; before it, the out-of-memory "
       "score (the probe shows 100 held, not the bound)",
       "epoll: 100 watches held"},
      {"keys, and the agent's keyrings that every process inside holds",
       "refused by the filter (ENOSYS): add_key, request_key and keyctl; a file system's encryption key EOPNOTSUPP",
       "keys: add_key ENOSYS"},
      {"perf event rings, memory the kernel pins that no resident size counts", "refused by the filter (ENOSYS)",
       "perf rings: perf_event_open ENOSYS"},
      {"locked memory", "the sandbox's own RLIMIT_MEMLOCK of 64 KiB a process (the probe reaches it)",
       "locked memory: ENOMEM at 65536 bytes of a limit of 65536"},
      {"processor time at a real-time or higher priority",
       "the sandbox's own RLIMIT_RTPRIO and RLIMIT_NICE of 0, and RLIMIT_RTTIME of its CPU seconds",
       "priorities: SCHED_FIFO EPERM (RLIMIT_RTPRIO 0, RLIMIT_RTTIME 10000000 us), a higher priority EACCES"},
      {"POSIX message queues (System V ones are refused)",
       "the sandbox's RLIMIT_MSGQUEUE of 800 KiB (the probe reaches it)",
       "message queues: EMFILE at 737280 bytes of a limit of 819200"},
      {"inotify instances and their unread events", "refused by the filter (ENOSYS)",
       "inotify: inotify_init ENOSYS, inotify_init1 ENOSYS"},
      {"fanotify groups and their unread events", "refused by the filter (ENOSYS)", "fanotify: ENOSYS"},
      {"Linux AIO contexts, a count of the host's (fs.aio-nr)", "refused by the filter (ENOSYS)",
       "Linux AIO: io_setup ENOSYS"},
      {"Landlock rules and bpf maps", "refused by the filter (ENOSYS)",
       "landlock and bpf: landlock ENOSYS, bpf ENOSYS"},
      {"POSIX timers and queued signals",
       "the sandbox's RLIMIT_SIGPENDING of 1024 (the probe reaches it); a timerfd is a descriptor",
       "timers: EAGAIN at 1024 of a limit of 1024"},
      {"terminals, a count of the host's (kernel.pty.max)", "the sandbox's own /dev/pts, of 32 (the probe reaches it)",
       "terminals: ENOSPC at 32"},
      {"seccomp filters",
       "the kernel's 32768 instructions for the filters of a thread (the probe reaches it), and the processes (256)",
       "seccomp filters: ENOMEM after 7 of 4096 instructions"},
      {"socket filters",
       "one a socket, of at most 4096 instructions; the sockets only by the descriptors and the processes; in all, "
       "only the out-of-memory score (the probe shows the largest filter given, not the bound)",
       "socket filters: 4096 instructions given, 4097 instructions EINVAL"},
      {"negative dentries",
       "the kernel's cache, which drops unused ones when memory runs short; a memory folder keeps none (the probe "
       "shows them made, not a bound)",
       "negative dentries: 10000 names looked up in vain, no refusal"},
      {"what the out-of-memory killer takes first", "the sandbox's score", "out-of-memory score: 1000"},
  };
}

// Another sandbox of the same user beside it (another run of this test, or
// a program that holds the user's pipe pages at the soft limit for moments at
// a time) leaves it as it is: the rows of a user's count measure from what
// the user holds at the probe's start.
TEST(Sandbox, EveryKernelStoreAProgramFillsHasItsBoundOnEitherRoad) {
  const RaisedLimits raised;
  const std::string probe_path = std::string(VESK_BINARY_DIR) + "/tests/kernel_store_probe";
  const std::string probe = platform::read_file(probe_path).value_or("");
  ASSERT_FALSE(probe.empty()) << probe_path;
  const auto work = [&probe] {
    SandboxDir dir("sbstore");
    if (dir.path.empty() || !write_new_file(dir.file("probe"), probe) ||
        ::chmod(dir.file("probe").c_str(), 0755) != 0) {
      return std::string("no probe");
    }
    const platform::ShellResult result = run_sandboxed("./probe > said.txt 2>&1", dir, {}, {"said.txt"}, kRunLimits);
    return "status=" + std::to_string(result.status) + result.output + "\n" +
           read_sandbox_file(dir.file("said.txt"), 10000).value_or("(nothing said)");
  };
  const std::vector<vesk_testing::RoadResult> roads = vesk_testing::on_every_road(work);

  const std::string outside =
      platform::run_shell(platform::shell_quote(probe_path).value_or("") + " --other-architectures").output;
  std::string expected = "status=0\n";
  std::string table;
  for (const KernelStore& row : kernel_stores(outside.find("no 32-bit calls") != std::string::npos)) {
    expected += row.line + "\n";
    table += std::string("\n") + row.store + ": " + row.bound;
  }
  for (const vesk_testing::RoadResult& road : roads) {
    EXPECT_EQ(road.result, expected) << road.road << "; each store and its bound:" << table;
  }
}

// The out-of-memory killer takes the sandbox's processes first, and each may
// hold a few hundred descriptors, not the agent's many, on either road. No
// program inside lowers a score again, its own or another's, through either
// file: raising a score sets no floor for a writer without CAP_SYS_RESOURCE
// (an ordinary user, or a root in most containers).
TEST(Sandbox, ItsProcessesGoFirstWhenMemoryRunsOut) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const Probe rows[] = {
      {"the program", "cat /proc/self/oom_score_adj", "1000"},
      {"every process inside", "cat /proc/[0-9]*/oom_score_adj 2>/dev/null | sort -u | paste -s -d ' '", "1000"},
      {"descriptors", "grep '^Max open files' /proc/self/limits | tr -s ' '", "Max open files 256 256 files "},
      {"a process that wrote 0",
       "( { printf 0 > /proc/self/oom_score_adj; } 2>/dev/null; cat /proc/self/oom_score_adj )", "1000"},
      {"one that wrote 0 to the older file",
       "( { printf 0 > /proc/self/oom_adj; } 2>/dev/null; cat /proc/self/oom_score_adj )", "1000"},
      // The sibling names itself as /proc does.
      {"a process whose sibling wrote 0 for it",
       "sh -c 'read p rest < /proc/self/stat; echo $p > sibling; exec sleep 30' & s=$!; "
       "while [ ! -s sibling ]; do sleep 0.01; done; p=$(cat sibling); "
       "{ printf 0 > /proc/$p/oom_score_adj; } 2>/dev/null; cat /proc/$p/oom_score_adj; kill $s",
       "1000"},
  };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(probing(rows))) {
    EXPECT_EQ(road.result, kPass + printed_by(rows)) << road.road;
  }
}

// A build that hangs past the call's limit ends with the call, and so does
// everything it started, on either road.
TEST(Sandbox, NothingOfACallOutlivesIt) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  set_sandbox_tool_seconds(3);
  const auto work = [] {
    seen_commands().clear();
    const std::string answer = run_program("fn main() { }\n// @zrc build-sleep 600");
    std::string found = answer.substr(0, answer.find("\nSYNTAX HINT"));
    for (const std::string& process : zrc_test::processes_left()) found += "\nleft: " + process;
    return found;
  };
  const std::vector<vesk_testing::RoadResult> roads = vesk_testing::on_every_road(work);
  set_sandbox_tool_seconds(0);
  for (const vesk_testing::RoadResult& road : roads) {
    EXPECT_EQ(road.result, "zrc build FAILED:\nzrc build stopped after 3 s") << road.road;
  }
}

// How a build ended is told as it was, on either road: a status that a
// signal gives as that status and the signal it stands for, whether the
// signal came or the compiler exited with the number itself, never as the
// call's limit; a status below them as nothing more. What the answer ends
// with is compared (the shell may say a word of its own about the signal
// before it), and whether it names the limit anywhere.
TEST(Sandbox, ABuildEndedByASignalIsToldSo) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const struct {
    const char* label;
    const char* compiler;  // the shell script that stands in for it
    const char* told;      // the answer's last line
  } rows[] = {
      {"a SIGKILL", "kill -KILL $$", "zrc build ended with status 137 (as SIGKILL)"},
      {"a SIGTERM", "kill -TERM $$", "zrc build ended with status 143 (as SIGTERM)"},
      {"an exit with the status of a SIGKILL", "echo ran out; exit 137", "zrc build ended with status 137 (as SIGKILL)"},
      {"an exit with the status of a signal without a name", "exit 170", "zrc build ended with status 170 (as signal 42)"},
      {"an exit with the status of an expired limit", "echo gave up; exit 124", "gave up"},
  };
  std::vector<std::string> compilers;
  for (const auto& row : rows) {
    compilers.push_back(zrc.home.path + "/zrc-" + std::to_string(compilers.size()));
    ASSERT_TRUE(platform::write_file(compilers.back(), std::string("#!/bin/sh\n") + row.compiler + "\n", 0755));
  }
  const auto work = [&rows, &compilers] {
    std::string found;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      vesk_testing::ScopedEnv compiler("ZRC_BIN", compilers[i].c_str());
      std::string answer = run_program("fn main() { }");
      answer.resize(std::min(answer.size(), answer.find("\nSYNTAX HINT")));
      found += std::string(rows[i].label) + ": " + answer.substr(answer.rfind('\n') + 1);
      if (answer.find("stopped after") != std::string::npos) found += ", told as the limit";
      found += "\n";
    }
    return found;
  };
  std::string expected;
  for (const auto& row : rows) expected += std::string(row.label) + ": " + row.told + "\n";
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, expected) << road.road;
  }
}

TEST(Sandbox, ARunHasItsLimits) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const std::string limits = run_program(
      "fn main() { }\n// @zrc sh grep -E '^Max (cpu time|file size|processes|address space)' /proc/self/limits "
      "| tr -s ' '");
  EXPECT_EQ(limits, kPass +
                        "Max cpu time 10 10 seconds \nMax file size 16777216 16777216 bytes \nMax processes 256 256 "
                        "processes \nMax address space 2147483648 2147483648 bytes");
  const std::string big = run_program("fn main() { }\n// @zrc sh head -c 20000000 /dev/zero > big; echo status=$?");
  EXPECT_EQ(big, kPass + "File size limit exceeded\nstatus=153");
}

TEST(Sandbox, WhenItCannotStartNothingIsBuiltOrRun) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  set_sandbox_program("/nonexistent/bwrap");
  const std::string answer = run_program("fn main() { print(1); }\n// @zrc print ran");
  std::string source = "x", output = "x", error;
  const bool built = zrc_compile_run("fn main() { }", true, source, output, error);
  set_sandbox_program("");

  EXPECT_TRUE(answer.starts_with("zrc build FAILED:\nsandbox unavailable, nothing was built or run: ")) << answer;
  EXPECT_FALSE(built);
  EXPECT_EQ(source, "");
  EXPECT_EQ(output, "");
  EXPECT_TRUE(error.starts_with("sandbox unavailable: ")) << error;
  EXPECT_TRUE(seen_commands().empty());
}

// Only the outputs asked for come back to this side, as regular files and
// never through what stood at their names; a work folder filled to the brim
// stays inside, on either road.
TEST(Sandbox, OnlyTheOutputsAskedForComeBack) {
  const auto work = [] {
    platform::TempDir outside("sboutside");
    SandboxDir dir("sbout");
    if (outside.path.empty() || dir.path.empty()) return std::string("no folders");
    const std::string kept = outside.path + "/kept";
    platform::write_file(kept, "untouched");
    write_new_file(dir.file("input.txt"), "given\n");
    // A link where an output will come back: the output replaces the link.
    ::symlink(kept.c_str(), dir.file("note.txt").c_str());
    const platform::ShellResult result = run_sandboxed(
        "cat input.txt > copy.txt; head -c 70000000 /dev/zero > big 2>/dev/null; s=$?; rm -f big; rm -f note.txt; "
        "echo big=$s > note.txt; printf '#!/bin/sh\\n' > tool; chmod 755 tool; ln -s /etc/passwd link.txt; "
        "head -c 30000000 /dev/zero > extra.bin",
        dir, {}, {"note.txt", "copy.txt", "tool", "link.txt"}, kBuildLimits);
    std::string found = "status=" + std::to_string(result.status) + " said=" + result.output + " names=";
    for (const std::string& name : platform::list_directory_sorted(dir.path).value_or(std::vector<std::string>{})) {
      found += name + ",";
    }
    found += " note=" + read_sandbox_file(dir.file("note.txt"), 100).value_or("(unreadable)");
    found += " copy=" + read_sandbox_file(dir.file("copy.txt"), 100).value_or("(unreadable)");
    found += " tool=" + std::string(::access(dir.file("tool").c_str(), X_OK) == 0 ? "executable" : "plain");
    found += " kept=" + platform::read_file(kept).value_or("(gone)");
    return found;
  };
  const std::string expected =
      "status=0 said= names=copy.txt,input.txt,note.txt,tool, note=big=1\n copy=given\n tool=executable "
      "kept=untouched";
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, expected) << road.road;
  }
}

// A tool path in /tmp stays shown, read-only, when the sandbox's own /tmp
// takes the place of the one that bwrap made: a file right in /tmp, a file
// and a folder deeper down, on either road.
TEST(Sandbox, ToolPathsInTmpStayShownReadOnly) {
  const auto work = [] {
    platform::TempFile tool("sbtool");
    platform::TempDir kit("sbkit");
    if (tool.path.empty() || kit.path.empty() || !platform::write_file(tool.path, "tool\n") ||
        ::chmod(tool.path.c_str(), 0644) != 0 ||
        ::chmod(kit.path.c_str(), 0755) != 0 || !platform::make_dirs(kit.path + "/lib", 0755) ||
        !platform::write_file(kit.path + "/lib/part", "part\n", 0644) ||
        !platform::write_file(kit.path + "/bin", "bin\n", 0644)) {
      return std::string("no tool paths");
    }
    SandboxDir dir("sbro");
    const std::string script = "for f in " + tool.path + " " + kit.path + "/bin " + kit.path +
                               "/lib/part; do printf '%s ' \"$(cat $f)\"; { echo x >> $f; } 2>/dev/null && "
                               "printf 'written '; done; stat -f -c %c /tmp";
    if (dir.path.empty() || !write_new_file(dir.file("work.sh"), script)) return std::string("no work folder");
    const platform::ShellResult result = run_sandboxed("sh work.sh > said.txt 2>&1", dir,
                                                       {tool.path, kit.path + "/bin", kit.path + "/lib"},
                                                       {"said.txt"}, kRunLimits);
    return "status=" + std::to_string(result.status) + result.output + " " +
           read_sandbox_file(dir.file("said.txt"), 1000).value_or("(nothing said)") +
           platform::read_file(tool.path).value_or("(gone)") + platform::read_file(kit.path + "/bin").value_or("");
  };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, "status=0 tool bin part 512\ntool\nbin\n") << road.road;
  }
}

TEST(Sandbox, NewFilesAreNeverWrittenThroughWhatStandsThere) {
  platform::TempDir dir("sbwrite");
  ASSERT_FALSE(dir.path.empty());
  const std::string target = dir.path + "/target";
  ASSERT_TRUE(platform::write_file(target, "original"));
  ASSERT_EQ(::symlink(target.c_str(), (dir.path + "/link").c_str()), 0);

  EXPECT_TRUE(write_new_file(dir.path + "/fresh", "new"));
  EXPECT_FALSE(write_new_file(dir.path + "/fresh", "again"));
  EXPECT_FALSE(write_new_file(dir.path + "/link", "through the link"));
  EXPECT_EQ(platform::read_file(target), "original");
  EXPECT_EQ(read_sandbox_file(dir.path + "/fresh", 100), "new");
  EXPECT_EQ(read_sandbox_file(dir.path + "/fresh", 2), "ne");
  EXPECT_EQ(read_sandbox_file(dir.path + "/link", 100), std::nullopt);
}

}  // namespace
}  // namespace tools
