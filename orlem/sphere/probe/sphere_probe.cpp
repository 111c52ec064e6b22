// A test program: loads the concept sphere the way the agent does (from the
// environment it was started with) and prints what the lookups answer, so
// that tests can load a different archive in each process.
//
//   sphere_probe [--then-copy FROM TO]
//
// With --then-copy it copies FROM over TO after the first load and asks again,
// to show that a load is never repeated.

#include <cstdio>
#include <string>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/keywords.h"
#include "orlem/sphere/sphere_lookup.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/output.h"

namespace {

std::string number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

void print_dump() {
  using namespace orlem;
  const ConceptSphere& s = concept_sphere();
  for (const char* word : {"cat", "cats", "dog", "car", "engine", "void", "zebra", "animal", "hello",
                           "car engine", "apple", "unknown"}) {
    const int64_t node = sphere_word_node(word);
    std::string line = std::string("word ") + word + " node " + std::to_string(node) + " count " +
                       std::to_string(sphere_word_count(word));
    if (node >= 0) {
      line += " cells " + std::to_string(sphere_node_cell(node, 64)) + " " +
              std::to_string(sphere_node_cell(node, 32)) + " " + std::to_string(sphere_node_cell(node, 17)) +
              " nearest " + number(sphere_nearest_nodes(node));
    }
    platform::log_line(line);
  }
  for (std::size_t i = 0; i < s.node_x.size(); ++i) {
    platform::log_line("node " + std::to_string(i) + " " + number(s.node_x[i]) + " " + number(s.node_y[i]) + " " +
                       number(s.node_z[i]) + " cell " + std::to_string(s.node_cell[i]));
  }
  for (std::size_t i = 0; i < s.tangent_src.size(); ++i) {
    platform::log_line("tangent " + std::to_string(s.tangent_src[i]) + " " + std::to_string(s.tangent_dst[i]));
  }
  std::string line = "keywords";
  for (const SphereToken& token : skill_keywords("Don't STOP the car's engine! Dogs and zebras", true)) {
    line += " " + token.word + ":" + std::to_string(token.node) + ":" + number(token.cutoff);
  }
  platform::log_line(line);
  std::string topic = "topic ";
  sphere_topic(skill_keywords("zebra animal", false), topic);
  platform::log_line(topic);
}

}  // namespace

int main(int argc, char** argv) {
  const bool ready = orlem::sphere_ready();
  platform::log_line(std::string("ready ") + (ready ? "1" : "0"));
  print_dump();
  if (argc == 4 && std::string(argv[1]) == "--then-copy") {
    const platform::BoundedFile archive =
        platform::read_file_bounded(argv[2], orlem::kMaxArchiveBytes, platform::FileLinks::follow);
    if (archive.status != platform::FileRead::ok ||
        !platform::write_file(argv[3], archive.bytes, 0644, platform::FileLinks::follow)) {
      return 2;
    }
    platform::log_line(std::string("again ") + (orlem::sphere_ready() ? "1" : "0"));
  }
  platform::flush_output();
  return 0;
}
