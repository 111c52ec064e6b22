// Entry of the chat agent.
#include <string>
#include <vector>

#include "skarvel/agent_main.h"
#include "skarvel/session/module_globals.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  skarvel::init_globals();
  // Buffered standard output is written out at exit (platform/output).
  return skarvel::agent_main(arguments);
}
