// Maintains the installed laws files, which the programs themselves only read.
//
//   laws_seal_tool root           prints the root of the built-in laws data, to
//                                 put into laws_seal.cpp after the data changed
//   laws_seal_tool write DIR      writes DIR/_tavrel_root.gf17 and
//                                 DIR/_law_beacon.dwel.gf17 (DIR is <root>/vesk/a1)
//   laws_seal_tool check [ROOT]   runs the start-up seal check under the AI root
//                                 (default: the one find_ai_root finds)

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/output.h"
#include "tavrel_gf17/ai_root.h"
#include "tavrel_gf17/laws_seal.h"

namespace {

std::string digits_text(const tavrel::Gf17Digest& digest) {
  std::string out = "{";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(std::to_string(static_cast<unsigned char>(digest[i])));
  }
  out.append("}");
  return out;
}

int usage() {
  platform::error_line("usage: laws_seal_tool root | write DIR | check [ROOT]");
  return 2;
}

int print_root() {
  const tavrel::Gf17Digest computed = tavrel::laws_merkle_root(tavrel::derive_law_beacon());
  const tavrel::Gf17Digest built_in = tavrel::laws_root_expected();
  platform::log_line("computed root: " + digits_text(computed));
  platform::log_line("built-in root: " + digits_text(built_in));
  if (computed == built_in) return 0;
  platform::log_line("the built-in root is out of date: put the computed root into laws_seal.cpp");
  return 1;
}

int write_files(const std::string& dir) {
  const std::string beacon = tavrel::derive_law_beacon();
  const tavrel::Gf17Digest computed = tavrel::laws_merkle_root(beacon);
  if (computed != tavrel::laws_root_expected()) {
    platform::error_line(
        "laws_seal_tool: the built-in root is out of date; run `laws_seal_tool root`"
        " and put the computed root into laws_seal.cpp first");
    return 1;
  }
  const std::string root_path = dir + "/_tavrel_root.gf17";
  const std::string beacon_path = dir + "/_law_beacon.dwel.gf17";
  if (!platform::make_dirs(dir, 0755) || !platform::write_file_atomic(root_path, computed) ||
      !platform::write_file_atomic(beacon_path, beacon)) {
    platform::error_line("laws_seal_tool: could not write " + root_path + " and " + beacon_path);
    return 1;
  }
  platform::log_line("wrote " + root_path + " and " + beacon_path);
  return 0;
}

int check(const std::string& root) {
  // Left in the buffer on purpose: a halt must write it out before its own line.
  platform::write_output("laws seal check under " + root + "\n");
  tavrel::check_laws_seal(root + "/vesk/a1/_tavrel_root.gf17",
                          root + "/vesk/a1/_law_beacon.dwel.gf17");
  platform::log_line("laws seal holds");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  if (mode == "root" && argc == 2) return print_root();
  if (mode == "write" && argc == 3) return write_files(argv[2]);
  if (mode == "check" && argc <= 3)
    return check(argc == 3 ? std::string(argv[2]) : tavrel::find_ai_root());
  return usage();
}
