// Entry of the web chat server.
#include <string>
#include <vector>

#include "trennit/webchat_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // Buffered standard output is written out at exit (platform/output).
  return trennit::webchat_main(arguments);
}
