// Entry of the chat agent.
#include <string>
#include <vector>

#include "platform/files.h"
#include "skarvel/agent_main.h"
#include "skarvel/session/module_globals.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  skarvel::init_globals();
  // A file-size limit reached by chan_hist.jsonl or a state file is a failed
  // write, not the end of the agent.
  platform::ignore_file_size_signal();
  // Buffered standard output is written out at exit (platform/output).
  return skarvel::agent_main(arguments);
}
