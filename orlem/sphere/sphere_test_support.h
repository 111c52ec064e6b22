#pragma once
// Shared by the tests of this folder: spheres built from small tables, the
// fixture archives written by testing/make_sphere_npz.py, and child processes
// started with an environment of their own (the sphere reads its paths from
// the environment a process starts with, and loads once per process).

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orlem/sphere/concept_sphere.h"
#include "platform/files.h"

namespace orlem::sphere_test {

template <class T>
std::string le_bytes(const std::vector<T>& values) {
  std::string out;
  for (T value : values) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
  return out;
}

inline std::string f32_bytes(const std::vector<float>& values) {
  std::string out;
  for (float value : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    out += le_bytes(std::vector<std::uint32_t>{bits});
  }
  return out;
}

inline std::string base17_bytes(const std::vector<std::int32_t>& cells) {
  std::string out;
  for (std::int32_t cell : cells) {
    for (int d = 0; d < 6; ++d, cell /= 17) out += static_cast<char>(cell % 17);
  }
  return out;
}

// A sphere described by its words, node positions, cells and tangents.
struct SphereSpec {
  std::vector<std::pair<std::string, std::int32_t>> words;
  std::vector<float> xyz;  // three per node
  std::vector<std::int32_t> cells;
  std::vector<std::pair<std::int32_t, std::int32_t>> tangents;  // source node, destination cell
  std::vector<std::pair<std::string, std::int64_t>> counts;
};

inline SphereMembers members_of(const SphereSpec& spec) {
  SphereMembers m;
  std::vector<std::uint32_t> hashes;
  std::vector<std::int32_t> nodes;
  for (const auto& [word, node] : spec.words) {
    hashes.push_back(sphere_word_hash(word));
    nodes.push_back(node);
  }
  m.word_hash = le_bytes(hashes);
  m.word_node = le_bytes(nodes);
  m.xyz = f32_bytes(spec.xyz);
  m.cell_id_1024 = le_bytes(spec.cells);
  std::vector<std::int32_t> sources;
  std::vector<std::int32_t> destinations;
  for (const auto& [source, cell] : spec.tangents) {
    sources.push_back(source);
    destinations.push_back(cell);
  }
  m.tangent_src = le_bytes(sources);
  m.tangent_dst_gf = base17_bytes(destinations);
  if (!spec.counts.empty()) {
    m.has_cooc = true;
    std::vector<std::uint32_t> count_hashes;
    std::vector<std::int64_t> counts;
    for (const auto& [word, count] : spec.counts) {
      count_hashes.push_back(sphere_word_hash(word));
      counts.push_back(count);
    }
    m.cooc_word_hash = le_bytes(count_hashes);
    m.cooc_counts = le_bytes(counts);
  }
  return m;
}

// Builds the sphere and makes it the process-wide one; false when it was refused.
inline bool install_spec(const SphereSpec& spec) {
  ConceptSphere sphere;
  const bool ok = sphere_build(members_of(spec), sphere);
  sphere_install(std::move(sphere));
  return ok;
}

inline void install_no_sphere() { sphere_install(ConceptSphere{}); }

struct ChildResult {
  int status = -1;
  std::string output;  // standard output
};

// Runs the program with exactly this environment, in the directory `cwd`
// (unchanged when empty), and collects its standard output.
inline ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& cwd = "") {
  ChildResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) result.output.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Writes the fixture archives into dir; true when the script ran.
inline bool make_fixtures(const std::string& dir) {
  const std::string script = std::string(VESK_SOURCE_DIR) + "/testing/make_sphere_npz.py";
  std::string path_env = "PATH=/usr/local/bin:/usr/bin:/bin";
  if (const char* path = std::getenv("PATH")) path_env = std::string("PATH=") + path;
  return run_child({"/usr/bin/env", "python3", script, dir}, {path_env}).status == 0;
}

inline std::string fixture_bytes(const std::string& dir, const std::string& name) {
  return platform::read_file(dir + "/" + name).value_or("");
}

}  // namespace orlem::sphere_test
