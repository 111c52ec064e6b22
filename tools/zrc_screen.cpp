/*
 * Screens Zorlan program text by a case-insensitive substring search for calls and imports that
 * reach outside the program.
 */
#include "tools/zrc_screen.h"

#include "env/base/text_match.h"

namespace tools {

bool zrc_sandbox_refuses(std::string_view program) {
  return base::contains_any_ci(program, {"run_command", "write_file", "delete_file", "append_file",
                                         "import net.", "use net.", "import ffi", "use ffi"});
}

}  // namespace tools
