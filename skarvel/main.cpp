// Entry of the chat agent.
#include <string>
#include <vector>

#include "env/core/money_gained.h"
#include "env/tmap/run_progress.h"
#include "platform/files.h"
#include "skarvel/agent_main.h"
#include "skarvel/session/module_globals.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  skarvel::init_globals();
  // The thought map pays a move that gained money; the reader of game replies
  // sits above it.
  env::tmap_set_money_reader(env::money_gained);
  // A file-size limit reached by chan_hist.jsonl or a state file is a failed
  // write, not the end of the agent.
  platform::ignore_file_size_signal();
  // Buffered standard output is written out at exit (platform/output).
  return skarvel::agent_main(arguments);
}
