#pragma once
// A program of the tree run as a child process for end-to-end tests: its
// output is read while it runs, and whatever still runs when the record goes
// is killed and waited for.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk_testing {

class AgentProcess {
 public:
  // Starts `program` with the arguments and exactly `environment`, in `cwd`;
  // its standard output a pipe of `output_pipe_bytes` when that is above 0.
  AgentProcess(const std::string& program, std::vector<std::string> environment, const std::string& cwd,
               const std::vector<std::string>& arguments = {}, int output_pipe_bytes = 0);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // Reads output until `done` holds or the time is up; gives whether it held.
  bool wait_for(const std::function<bool()>& done, double limit_s);
  bool wait_for_text(const std::string& text, double limit_s, int times = 1);
  // How often the text occurs in the standard output read so far.
  int count(const std::string& text) const;

  // The rest of the output and the exit status (128 + signal when killed) of
  // a program that ends by itself; killed when it has not ended within the limit.
  int wait_exit(double limit_s);

  // SIGTERM, then wait_exit with stop_limit_s.
  int stop();
  static constexpr double stop_limit_s = 60;

  // The child's process id; -1 when it did not start.
  pid_t pid() const { return child_; }

  // While held, the waits read standard error only: a reader of the
  // standard output that lags. How many bytes wait in its pipe.
  void hold_output(bool held) { output_held_ = held; }
  int output_bytes_waiting() const;

  std::string out;
  std::string err;

 private:
  void read_some(int wait_ms);

  pid_t child_ = -1;
  int status_ = -1;
  int fds_[2] = {-1, -1};
  bool output_held_ = false;
};

}  // namespace vesk_testing
