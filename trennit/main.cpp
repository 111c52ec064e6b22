// Entry of the web chat server.
#include <string>
#include <vector>

#include "platform/output.h"
#include "trennit/webchat_main.h"

int main(int argc, char** argv) {
  // Standard output carries the banner and the few fixed lines; what the
  // platform refuses on the way is said on standard error.
  platform::send_warnings_to_standard_error();
  const std::vector<std::string> arguments(argv, argv + argc);
  // Buffered standard output is written out at exit (platform/output).
  return trennit::webchat_main(arguments);
}
