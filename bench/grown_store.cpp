/*
 * Builds and copies the grown git store the benchmarks use. make_fixture writes the whole history
 * as one git fast-import stream, each commit carrying the full facts.tsv and, after the first,
 * DREAMS.md, then unpacks the resulting packs so every object lies loose. make_grown_store skips
 * all of this when the folder already has a .git, copy_store copies the fixture for a run, and
 * objects_of reports git's own counts. Each shell step runs under a one-hour limit with stderr
 * merged into the output printed on failure.
 */
#include "bench/grown_store.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"

namespace bench_rig {
namespace {

// Seconds allowed for one shell step, since writing thousands of commits takes minutes.
constexpr double kSetUpLimitS = 3600;

// When shell_quote gives nothing, the argument becomes an empty quoted string, so the command
// still parses.
std::string quoted(const std::string& text) { return platform::shell_quote(text).value_or("''"); }

bool shell(const std::string& command) {
  platform::ShellOptions options;
  options.time_limit_s = kSetUpLimitS;
  options.merge_stderr = true;
  const platform::ShellResult run = platform::run_shell(command, options);
  if (run.status != 0) std::fprintf(stderr, "failed: %s\n%s\n", command.c_str(), run.output.c_str());
  return run.status == 0;
}

// gc.auto=0 keeps git from packing the loose objects on its own.
std::string git(const std::string& dir) { return "git -C " + quoted(dir) + " -c gc.auto=0 "; }

// Seven tab-separated columns; the time steps 60 s per id, e.g. id 3 gives 1700000180.
std::string fact_row(int id, const std::string& key, const std::string& value) {
  return std::to_string(id) + "\t" + std::to_string(1700000000 + id * 60) + "\t" + key +
         "\tuser:owner\ttrusted\tlive\t" + value + "\n";
}

// The store's history written through git fast-import, then every object
// taken out of the pack and written loose, as commit after commit leaves it.
bool make_fixture(const std::string& dir, int facts, int commits) {
  if (!platform::make_dirs(dir) || !shell(git(dir) + "init -q")) return false;
  FILE* import = ::popen((git(dir) + "fast-import --quiet").c_str(), "w");
  if (import == nullptr) return false;
  std::string table;
  for (int i = 1; i <= facts; ++i) {
    // Keys cycle through note.k0 ... note.k2999, so past 3000 facts keys repeat.
    table += fact_row(i, "note.k" + std::to_string(i % 3000),
                      "the owner said something worth keeping, number " + std::to_string(i));
  }
  std::string journal;
  // fast-import reads a blob as a "data <n>" line followed by exactly n bytes; the newline after
  // them ends the blob.
  const auto data = [import](const std::string& bytes) {
    std::fprintf(import, "data %zu\n", bytes.size());
    std::fwrite(bytes.data(), 1, bytes.size(), import);
    std::fputc('\n', import);
  };
  // Commit 0 holds the starting table; each later one appends one fact and one journal section, so
  // there are `commits` + 1 commits, commit c dated 1700000000 + c, each writing the whole table
  // again as a new blob.
  for (int c = 0; c <= commits; ++c) {
    if (c > 0) {
      table += fact_row(facts + c, "note.x" + std::to_string(c), "later fact " + std::to_string(c));
      journal += "## Dream " + std::to_string(c) + ": 0 changes, applied\n- nothing to consolidate\n\n";
    }
    std::fprintf(import, "commit refs/heads/master\ncommitter orlem <orlem@localhost> %d +0000\n", 1700000000 + c);
    data("put #" + std::to_string(facts + c));
    std::fputs("M 100644 inline .gitignore\n", import);
    data(".orlem.out\n");
    std::fputs("M 100644 inline facts.tsv\n", import);
    data(table);
    if (!journal.empty()) {
      std::fputs("M 100644 inline DREAMS.md\n", import);
      data(journal);
    }
  }
  if (::pclose(import) != 0) return false;
  const std::string packs = dir + "/.git/objects/pack";
  // Each pack is moved out and its index removed before unpack-objects reads it, since
  // unpack-objects skips objects the repository already holds; reset --hard then writes the
  // working tree from master.
  return shell("cd " + quoted(packs) + " && for pack in *.pack; do mv \"$pack\" ../loose.pack && rm \"${pack%.pack}.idx\" && " +
               git(dir) + "unpack-objects -q < ../loose.pack && rm ../loose.pack; done") &&
         shell(git(dir) + "reset -q --hard");
}

}  // namespace

bool make_grown_store(const std::string& dir, int facts, int commits) {
  // Only .git is checked, so a folder made with other counts is reused as it stands.
  if (platform::file_exists(dir + "/.git")) return true;
  std::printf("making the store: %d facts, %d commits\n", facts, commits);
  return make_fixture(dir, facts, commits);
}

bool copy_store(const std::string& from, const std::string& to) {
  return shell("cp -a " + quoted(from) + " " + quoted(to));
}

// Each field is the text after "name: " up to the end of its line, e.g. "count: 9012" gives
// "9012", and "?" when git printed no such field.
std::string objects_of(const std::string& dir) {
  platform::ShellOptions options;
  options.time_limit_s = kSetUpLimitS;
  const std::string counted = platform::run_shell(git(dir) + "count-objects -v", options).output;
  const auto field = [&counted](const std::string& name) {
    const std::size_t at = counted.find(name + ": ");
    return at == std::string::npos ? std::string("?")
                                   : counted.substr(at + name.size() + 2, counted.find('\n', at) - at - name.size() - 2);
  };
  return field("count") + " loose objects, " + field("packs") + " packs";
}

}  // namespace bench_rig
