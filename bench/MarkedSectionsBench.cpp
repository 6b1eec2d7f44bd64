#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "MarkedSections.h"
#include "support/LiteralMarkedSections.h"

// The one-pass cleaning against the pass-by-pass rule it must equal, on a 16 MiB
// page without markers and on one with 100,000 sections. The `kept` counter (bytes
// left after cleaning) must read the same in both rows of a page.

namespace sonarix {
namespace {

constexpr std::size_t PageSize = std::size_t{16} << 20;
constexpr std::size_t Sections = 100'000;

// Rows of a result table, Windows-1251 text, as the search service sends them.
std::string Filler(std::size_t size) {
  const std::string_view row =
      "<tr><td><a href=\"/song.php?id=4711\">\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0</a></td>"
      "<td>\xC8\xF1\xEF\xEE\xEB\xED\xE8\xF2\xE5\xEB\xFC</td><td>3.4 MB</td></tr>\r\n";
  std::string text;
  text.reserve(size + row.size());
  while (text.size() < size) text += row;
  text.resize(size);
  return text;
}

std::string PageWithoutMarkers() { return Filler(PageSize); }

// Evenly spread sections: a short line of text that stays, then a block of table
// rows between the two markers. The kept lines are short and hold no '<' so that
// the pass-by-pass rule, which rescans them in every pass, finishes in about a
// minute; with tags in them it takes many times longer.
std::string PageWithSections() {
  constexpr std::size_t Unit = PageSize / Sections;
  const std::string_view line = "\xCF\xE5\xF1\xED\xFF 4711\r\n";  // "Песня 4711"
  std::string gap;
  while (gap.size() < 16) gap += line;
  gap.resize(16);
  const std::string section = std::string(SectionStartMarker) +
                              Filler(Unit - gap.size() - 2 * SectionStartMarker.size()) +
                              std::string(SectionEndMarker);
  std::string page;
  page.reserve(PageSize);
  for (std::size_t i = 0; i < Sections; ++i) page += gap + section;
  page += Filler(PageSize - page.size());
  return page;
}

template <std::string (*MakePage)(), std::string (*Clean)(std::string)>
void Run(benchmark::State& state) {
  const std::string page = MakePage();
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = page;
    state.ResumeTiming();
    std::string cleaned = Clean(std::move(copy));
    benchmark::DoNotOptimize(cleaned.data());
    state.PauseTiming();
    kept = cleaned.size();
    cleaned = {};
    state.ResumeTiming();
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

BENCHMARK(Run<PageWithoutMarkers, deleteMarkedSections>)->Name("NoMarkers/OnePass")->Unit(benchmark::kMillisecond);
BENCHMARK(Run<PageWithoutMarkers, literalDeleteMarkedSections>)->Name("NoMarkers/PassByPass")->Unit(benchmark::kMillisecond);
BENCHMARK(Run<PageWithSections, deleteMarkedSections>)->Name("100000Sections/OnePass")->Unit(benchmark::kMillisecond);
BENCHMARK(Run<PageWithSections, literalDeleteMarkedSections>)
    ->Name("100000Sections/PassByPass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace sonarix

BENCHMARK_MAIN();
