// What parsing a document costs, in time and in peak memory per byte of its
// text, for the shapes of document the programs meet at the size of the chat
// link's frame cap (8 MiB): a page of chat history, the same page with one
// lone surrogate escape and one ill-formed byte (read with U+FFFD in their
// place, through a second pass), a model answer, the densest document the
// parse still takes, and one it refuses. The peak is measured in a
// child process of its own (the high-water mark of its resident memory, reset
// just before the parse), so the allocator's reuse between runs cannot hide it.
//
// Run it from a release build (the sanitizers' red zones inflate every
// allocation):
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON
//   cmake --build build-release --target json_parse_bench && build-release/bench/json_parse_bench
// Counters: peak_x is the peak memory of one parse divided by the text's size;
// parsed is 1 when the document was taken.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/json.h"

namespace {

constexpr std::size_t kDocumentBytes = std::size_t{8} << 20;

// Items joined with commas inside open/close until the text reaches the size.
std::string fill(std::string_view open, const std::string& item, std::string_view close) {
  std::string text(open);
  while (text.size() + item.size() + close.size() < kDocumentBytes) {
    if (text.size() > open.size()) text += ',';
    text += item;
  }
  text += close;
  return text;
}

std::string history_page() {
  const std::string message =
      R"({"id":4812345,"channel_code":"general","user_id":42,"username":"alice","content":"did anyone try the new )"
      R"(build yet? it starts for me but the second window stays grey \u2014 any idea why","bot":false,)"
      R"("created_at":"2024-05-01T12:34:56.789Z","reply_to":null,"embeds":[],"components":[]})";
  return fill(R"({"channelCode":"general","messages":[)", message, "]}");
}

// The page with one message in its middle holding a lone surrogate escape
// in its user's name and an ill-formed byte in its text.
std::string history_page_ill_formed() {
  std::string page = history_page();
  const std::size_t name = page.find("\"alice\"", page.size() / 2);
  page.replace(name, 7, "\"alice\\udc80\"");
  const std::size_t text = page.find("stays grey", name);
  page[text] = '\xFF';
  return page;
}

std::string model_answer() {
  std::string content;
  while (content.size() < kDocumentBytes - 200) content += "Here is a line of the reply, with \\\"quotes\\\" and a break.\\n";
  return R"({"choices":[{"index":0,"message":{"role":"assistant","content":")" + content +
         R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":900,"completion_tokens":4000}})";
}

std::string densest_taken() { return fill("[", "123456", "]"); }
std::string tiny_numbers() { return fill("[", "0", "]"); }

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

struct Peak {
  double per_byte = -1;
  bool parsed = false;
};

// Forks; the child resets its high-water mark, parses once and reports.
Peak measure_peak(const std::string& text) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    malloc_trim(0);
    const long before = status_kib("VmRSS");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const bool parsed = platform::json_parse(text).has_value();
    const long peak = status_kib("VmHWM");
    char report[64];
    const int n = std::snprintf(report, sizeof report, "%ld %d", peak - before, parsed ? 1 : 0);
    if (write(pipe_ends[1], report, static_cast<std::size_t>(n)) != n) _exit(1);
    _exit(0);
  }
  close(pipe_ends[1]);
  char report[64] = {};
  const ssize_t got = child > 0 ? read(pipe_ends[0], report, sizeof report - 1) : -1;
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  long kib = 0;
  int parsed = 0;
  if (got <= 0 || std::sscanf(report, "%ld %d", &kib, &parsed) != 2) return {};
  return {static_cast<double>(kib) * 1024.0 / static_cast<double>(text.size()), parsed == 1};
}

template <std::string (*Make)()>
void BM_JsonParse(benchmark::State& state) {
  const std::string text = Make();
  const Peak peak = measure_peak(text);
  for (auto _ : state) {
    std::optional<platform::JsonValue> value = platform::json_parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_x"] = peak.per_byte;
  state.counters["parsed"] = peak.parsed ? 1 : 0;
}

BENCHMARK_TEMPLATE(BM_JsonParse, history_page)->Name("JsonParse/history_page")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JsonParse, history_page_ill_formed)
    ->Name("JsonParse/history_page_ill_formed")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JsonParse, model_answer)->Name("JsonParse/model_answer")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JsonParse, densest_taken)->Name("JsonParse/densest_taken")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JsonParse, tiny_numbers)->Name("JsonParse/refused_tiny_numbers")->Unit(benchmark::kMillisecond);

}  // namespace
