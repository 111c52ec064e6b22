#include "testing/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_client.h"

extern char** environ;

namespace vesk_testing {

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopGraceMs = 3000;

int64_t steady_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(long ms) {
  timespec span{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

// The parent's environment with the given entries set on top.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) replaced = replaced || key == name;
    if (!replaced) entries.push_back(std::move(text));
  }
  for (const auto& [key, value] : extra) entries.push_back(key + "=" + value);
  return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads the child's standard output up to the first line end; false when no
// line came in time. `text` gets everything read.
bool read_first_line(int fd, int timeout_ms, std::string& text) {
  const int64_t give_up_at = steady_millis() + timeout_ms;
  while (text.find('\n') == std::string::npos) {
    int64_t left = give_up_at - steady_millis();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the child ended or closed its output
    text.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Copies what the server writes to standard output after its first line to
// standard error until the server's output closes. Node may have made that
// shared standard error non-blocking, so a full pipe is waited out rather than
// taken for an error; when standard error is gone the bytes are dropped, so the
// server never blocks on a full pipe nor dies of a closed one. Runs in a forked
// process and uses only calls that are safe there.
[[noreturn]] void copy_to_stderr(int fd) {
  char buffer[16384];
  bool sink_open = true;
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(0);
    for (ssize_t done = 0; sink_open && done < got;) {
      ssize_t put = write(STDERR_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (put > 0) {
        done += put;
      } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd waiting{STDERR_FILENO, POLLOUT, 0};
        poll(&waiting, 1, 100);
      } else {
        sink_open = false;
      }
    }
  }
}

// The copier is left to init (through a short-lived middle process), so no one
// has to reap it; it ends when the server's output closes.
void drain_to_stderr(int fd) {
  pid_t middle = fork();
  if (middle == 0) {
    if (fork() == 0) {
      signal(SIGPIPE, SIG_IGN);
      // Keep nothing of the test's but the two ends it needs.
      if (fd != STDIN_FILENO) close(STDIN_FILENO);
      if (fd != STDOUT_FILENO) close(STDOUT_FILENO);
      if (fd > 3) close_range(3, static_cast<unsigned>(fd - 1), 0);
      close_range(static_cast<unsigned>(fd + 1), ~0U, 0);
      copy_to_stderr(fd);
    }
    _exit(0);
  }
  if (middle > 0) {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

int port_of(const std::string& line) {
  const std::string prefix = "listening ";
  if (line.rfind(prefix, 0) != 0) return 0;
  char* end = nullptr;
  long port = std::strtol(line.c_str() + prefix.size(), &end, 10);
  if (end == line.c_str() + prefix.size() || port <= 0 || port > 65535) return 0;
  return static_cast<int>(port);
}

}  // namespace

std::string source_path(const std::string& relative) {
  const char* from_env = std::getenv("VESK_SOURCE_DIR");
  std::string root = from_env && *from_env ? from_env : VESK_SOURCE_DIR;
  return root + "/" + relative;
}

NodeServer::NodeServer(const std::string& script, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> argv_texts = {"node", script};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(env);
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env_texts);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  if (child == 0) {
    // A test that dies must not leave its server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    close_range(3, ~0U, 0);  // no test socket or pipe may outlive the test in the server
    execvpe("node", argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  pid = child;
  std::string text;
  if (read_first_line(out[0], kStartTimeoutMs, text)) {
    port = port_of(text.substr(0, text.find('\n')));
    std::string rest = text.substr(text.find('\n') + 1);
    if (!rest.empty() && write(STDERR_FILENO, rest.data(), rest.size()) < 0) {
      // standard error is gone: nowhere left to say it
    }
    if (port > 0) drain_to_stderr(out[0]);
  }
  close(out[0]);
  if (port == 0) stop();
}

NodeServer::~NodeServer() { stop(); }

std::string NodeServer::url() const { return "http://127.0.0.1:" + std::to_string(port); }

void NodeServer::pause() {
  if (pid > 0) kill(pid, SIGSTOP);
}

void NodeServer::resume() {
  if (pid > 0) kill(pid, SIGCONT);
}

void NodeServer::stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);  // a paused server cannot act on SIGTERM
  const int64_t give_up_at = steady_millis() + kStopGraceMs;
  bool reaped = false;
  while (!reaped && steady_millis() < give_up_at) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) reaped = true;
    else sleep_ms(10);
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid = -1;
  port = 0;
}

ScopedEnv::ScopedEnv(std::string name_in, const char* value) : name(std::move(name_in)) {
  if (const char* current = std::getenv(name.c_str())) {
    had_old = true;
    old = current;
  }
  if (value) setenv(name.c_str(), value, 1);
  else unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_old) setenv(name.c_str(), old.c_str(), 1);
  else unsetenv(name.c_str());
}

std::string control_call(const NodeServer& server, const std::string& method,
                         const std::string& path, const std::string& body) {
  if (!server.ok()) return "";
  return control_call_at(server.url(), method, path, body);
}

std::string control_call_at(const std::string& base_url, const std::string& method, const std::string& path,
                            const std::string& body) {
  platform::HttpRequest request;
  request.method = method;
  request.url = base_url + path;
  request.body = body;
  if (!body.empty()) request.header_lines = "Content-Type: application/json\r\n";
  request.deadline_ms = 10000;
  platform::HttpResponse response = platform::http_request(request);
  if (response.status < 200 || response.status > 299) return "";
  return response.body;
}

}  // namespace vesk_testing
