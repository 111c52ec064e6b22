// What reading a fetched document costs per byte, for pages at the HTTP body
// cap (16 MiB) in the shapes that would make a careless reader quadratic: a
// result page of many result links without snippets or titles, a feed of
// items with attributes and no title, a page of unclosed-looking tags and
// entities, and a one-line page searched for a keyword, short or long and
// nearly matching everywhere. Time per byte should stay flat from 1 MiB to
// 16 MiB.
//
// Run it from a release build:
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON
//   cmake --build build-release --target web_text_bench && build-release/bench/web_text_bench

#include <benchmark/benchmark.h>

#include <string>

#include "tools/news_feed.h"
#include "tools/search_results.h"
#include "tools/strip_html.h"
#include "tools/web_fetch.h"

namespace {

std::string repeat_to(const std::string& piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

void run(benchmark::State& state, const std::string& text, void (*read)(const std::string&, std::string&)) {
  for (auto _ : state) {
    std::string out;
    read(text, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ResultPageOfBlankLinks(benchmark::State& state) {
  const std::string page = repeat_to("<a class='result-link' href='x'> </a>", static_cast<std::size_t>(state.range(0)));
  run(state, page, [](const std::string& text, std::string& out) { tools::parse_ddg_lite(text, out); });
}

void BM_FeedOfUntitledItems(benchmark::State& state) {
  const std::string feed = repeat_to("<item id=\"1\"><pubDate>x</pubDate></item>", static_cast<std::size_t>(state.range(0)));
  run(state, feed, [](const std::string& text, std::string& out) { tools::parse_rss_items(text, 8, out); });
}

void BM_StripTagsAndEntities(benchmark::State& state) {
  const std::string page = repeat_to("<p class=a>x &amp; y &#8212; <b>z</b> &unknown; a < b</p>\n", static_cast<std::size_t>(state.range(0)));
  run(state, page, [](const std::string& text, std::string& out) { tools::strip_html(text, out, INT64_MAX); });
}

void BM_GrepOneLinePage(benchmark::State& state) {
  const std::string page = repeat_to("lorem ipsum dolor sit amet ", static_cast<std::size_t>(state.range(0)));
  run(state, page, [](const std::string& text, std::string& out) { tools::grep_lines(text, "price", out); });
}

// A keyword that nearly matches at every byte of a one-line page: a search
// that went back in the text would be quadratic in the keyword's length.
void BM_GrepNearMissKeyword(benchmark::State& state) {
  const std::string page(static_cast<std::size_t>(state.range(0)), 'a');
  const std::string keyword = std::string(static_cast<std::size_t>(state.range(1)) - 1, 'A') + "b";
  for (auto _ : state) {
    std::string out;
    tools::grep_lines(page, keyword, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

constexpr int64_t kSmall = int64_t{1} << 20;
constexpr int64_t kLarge = int64_t{16} << 20;

BENCHMARK(BM_ResultPageOfBlankLinks)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedOfUntitledItems)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripTagsAndEntities)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepOneLinePage)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepNearMissKeyword)->Args({kSmall, 2000})->Args({kLarge, 100000})->Unit(benchmark::kMillisecond);

}  // namespace
