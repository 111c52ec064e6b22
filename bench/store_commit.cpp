// A commit of a store grown for months, and the store's daily upkeep. The
// store holds 20,000 facts and 2,250 commits of them (one fact and one
// journal section each: some 9,000 objects, every one loose, past git's own
// threshold for packing). It prints the time of a commit (after one new fact,
// as a lesson puts it), of the day's upkeep (within its limit, the
// heartbeat's by default), of two more commits and of a second upkeep call
// that day, and what each left of the objects.
//
//   build/bench/store_commit [facts [commits [fixture [upkeep limit in s]]]]
//
// Making the grown store takes minutes (git writes every object loose): with
// a fixture folder given it is made there once and kept, and every run works
// on a copy of it. Measure a release build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "orlem/store/facts.h"
#include "orlem/store/memory_git.h"
#include "orlem/store/store_upkeep.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace {

constexpr double kSetUpLimitS = 3600;

std::string quoted(const std::string& text) { return platform::shell_quote(text).value_or("''"); }

bool shell(const std::string& command) {
  platform::ShellOptions options;
  options.time_limit_s = kSetUpLimitS;
  options.merge_stderr = true;
  const platform::ShellResult run = platform::run_shell(command, options);
  if (run.status != 0) std::fprintf(stderr, "failed: %s\n%s\n", command.c_str(), run.output.c_str());
  return run.status == 0;
}

std::string git(const std::string& dir) { return "git -C " + quoted(dir) + " -c gc.auto=0 "; }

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
    table += fact_row(i, "note.k" + std::to_string(i % 3000),
                      "the owner said something worth keeping, number " + std::to_string(i));
  }
  std::string journal;
  const auto data = [import](const std::string& bytes) {
    std::fprintf(import, "data %zu\n", bytes.size());
    std::fwrite(bytes.data(), 1, bytes.size(), import);
    std::fputc('\n', import);
  };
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
  return shell("cd " + quoted(packs) + " && for pack in *.pack; do mv \"$pack\" ../loose.pack && rm \"${pack%.pack}.idx\" && " +
               git(dir) + "unpack-objects -q < ../loose.pack && rm ../loose.pack; done") &&
         shell(git(dir) + "reset -q --hard");
}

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // in order with the log lines
  const int facts = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int commits = argc > 2 ? std::atoi(argv[2]) : 2250;
  platform::TempDir scratch("store-bench");
  const std::string fixture = argc > 3 ? argv[3] : scratch.path + "/fixture";
  const double upkeep_limit_s = argc > 4 ? std::atof(argv[4]) : orlem::kStoreUpkeepLimitS;
  if (!platform::file_exists(fixture + "/.git")) {
    std::printf("making the store: %d facts, %d commits\n", facts, commits);
    if (!make_fixture(fixture, facts, commits)) return 1;
  }
  const std::string store = scratch.path + "/orlem";
  if (!shell("cp -a " + quoted(fixture) + " " + quoted(store))) return 1;
  std::printf("store: %s\n", objects_of(store).c_str());

  // One commit before the day's upkeep, two after it, then the day's upkeep
  // called again.
  for (int step = 1; step <= 5; ++step) {
    const bool upkeep = step == 2 || step == 5;
    std::optional<orlem::Fact> fact;
    if (!upkeep && !(fact = orlem::intake_fact(store, "lesson.bench" + std::to_string(step), "a lesson", "self:nevo"))) {
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string what = "daily upkeep";
    if (upkeep) {
      orlem::store_upkeep(store, upkeep_limit_s);
    } else {
      what = orlem::memory_git_commit(store, "put #" + std::to_string(fact->id)).made ? "commit" : "no commit";
    }
    const double took = seconds_since(start);
    std::printf("%s: %.2f s, %s\n", what.c_str(), took, objects_of(store).c_str());
  }
  return 0;
}
