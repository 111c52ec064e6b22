// Cost of the calculator and of the expression cue on the kind of text they see:
// tool arguments the model writes, and first lines of chat messages.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "tools/calculator.h"
#include "tools/math_cues.h"

namespace {

constexpr std::string_view kExpressions[] = {
    "(33 * 12) + 5",
    "2+2",
    "0.1+0.2",
    "1/3",
    "sqrt(144) * 3 - 7",
    "2^10 - 1",
    "round(19.99 * 1.0825 * 100) / 100",
    "(1250 * 0.15) + (1250 * 0.0825)",
    "pow(1.05, 30) * 10000",
    "max(17, 23) % 5",
    "1e15 / 7",
    "foo(1/x)",
};

constexpr std::string_view kChatLines[] = {
    "Kestel, calculate (33 * 12) + 5?",
    "what is 2+2?",
    "hey Kestel what's 17% of 240 = ?",
    "can you work out 1250 * 0.15 + 1250 * 0.0825 for me",
    "@Kestel compute 1,000 + 5",
    "so if I have 3 apples and 4 pears, how many is 3+4?",
    "lol no, that's not how it works at all, try again tomorrow",
    "x=7",
    "quick one: 2^10 - 1",
    "Kestel: what is (12.5 * 8) / (3 - 1) ?",
};

void BM_EvalExpression(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (std::string_view expression : kExpressions) {
      out.clear();
      benchmark::DoNotOptimize(tools::eval_expression(expression, out));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kExpressions)));
}
BENCHMARK(BM_EvalExpression);

void BM_ZrAutoMath(benchmark::State& state) {
  std::string expression;
  std::string value;
  for (auto _ : state) {
    for (std::string_view line : kChatLines) {
      benchmark::DoNotOptimize(tools::zr_auto_math(line, expression, value));
      benchmark::DoNotOptimize(value.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kChatLines)));
}
BENCHMARK(BM_ZrAutoMath);

// The worst first line the cue's work budget allows: every "1" is a start whose
// candidate runs to the end before it fails.
void BM_ZrAutoMathCraftedLine(benchmark::State& state) {
  std::string line;
  for (int64_t i = 0; i < state.range(0); ++i) line += "1 + ";
  line += "x";
  std::string expression;
  std::string value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tools::zr_auto_math(line, expression, value));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ZrAutoMathCraftedLine)->Arg(100)->Arg(1000)->Arg(100000);

}  // namespace
