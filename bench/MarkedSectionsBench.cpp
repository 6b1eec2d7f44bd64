#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "MarkedSections.h"
#include "support/LiteralMarkedSections.h"

// This benchmark times the one-pass cleaning against the pass-by-pass rule it
// must equal, on a 16 MiB page without markers and on one with 100,000
// sections. The `kept` counter (bytes left after cleaning) must read the same
// in both rows of a page.

namespace sonarix {
namespace {

constexpr std::size_t kPageSize = std::size_t{16} << 20;
constexpr std::size_t kSections = 100'000;

// Makes rows of a result table, Windows-1251 text, as the search service sends them.
std::string filler(std::size_t size) {
  const std::string_view row =
      "<tr><td><a href=\"/song.php?id=4711\">\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0</a></td>"
      "<td>\xC8\xF1\xEF\xEE\xEB\xED\xE8\xF2\xE5\xEB\xFC</td><td>3.4 MB</td></tr>\r\n";
  std::string text;
  text.reserve(size + row.size());
  while (text.size() < size) text += row;
  text.resize(size);
  return text;
}

std::string pageWithoutMarkers() {
  return filler(kPageSize);
}

// Makes a page of evenly spread sections: a short line of text that stays, then
// a block of table rows between the two markers. The kept lines are short and
// hold no '<' so that the pass-by-pass rule, which rescans them in every pass,
// finishes in about a minute; with tags in them it takes many times longer.
std::string pageWithSections() {
  constexpr std::size_t kUnit = kPageSize / kSections;
  const std::string_view line = "\xCF\xE5\xF1\xED\xFF 4711\r\n";  // The line reads "Песня 4711".
  std::string gap;
  while (gap.size() < 16) gap += line;
  gap.resize(16);
  const std::string section = std::string(kSectionStartMarker) +
                              filler(kUnit - gap.size() - 2 * kSectionStartMarker.size()) +
                              std::string(kSectionEndMarker);
  std::string page;
  page.reserve(kPageSize);
  for (std::size_t i = 0; i < kSections; ++i) page += gap + section;
  page += filler(kPageSize - page.size());
  return page;
}

template <std::string (*makePage)(), std::string (*clean)(std::string)>
void run(benchmark::State& state) {
  const std::string page = makePage();
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = page;
    state.ResumeTiming();
    std::string cleaned = clean(std::move(copy));
    benchmark::DoNotOptimize(cleaned.data());
    state.PauseTiming();
    kept = cleaned.size();
    cleaned = {};
    state.ResumeTiming();
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(page.size()));
}

BENCHMARK(run<pageWithoutMarkers, deleteMarkedSections>)
    ->Name("NoMarkers/OnePass")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run<pageWithoutMarkers, literalDeleteMarkedSections>)
    ->Name("NoMarkers/PassByPass")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run<pageWithSections, deleteMarkedSections>)
    ->Name("100000Sections/OnePass")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run<pageWithSections, literalDeleteMarkedSections>)
    ->Name("100000Sections/PassByPass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace sonarix

BENCHMARK_MAIN();
