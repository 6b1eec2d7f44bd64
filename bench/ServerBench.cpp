// Measures the throughput and latency of sonarix-server on loopback for a typical search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "SearchQuery.h"
#include "SearchService.h"
#include "Site.h"
#include "SongBook.h"
#include "Windows1251.h"
#include "support/RawHttp.h"

namespace {

using namespace sonarix;

ServiceSettings benchSettings() {
  ServiceSettings settings;
  settings.publicHost = "bench.test";
  if (const char* threads = std::getenv("SONARIX_BENCH_THREADS"))
    settings.threads = std::atoi(threads);
  return settings;
}

// Runs one service for the whole run, on the demo catalogue, without request logging.
struct Service {
  Service() : catalogue(parseSongBook(demoSongBook())), service(catalogue, benchSettings()) {
    port = service.bind("127.0.0.1", 0);
    thread = std::thread([this] { service.run(); });
  }
  ~Service() {
    service.stop();
    thread.join();
  }
  Catalogue catalogue;
  SearchService service;
  std::thread thread;
  int port = 0;
};

Service& theService() {
  static Service service;
  return service;
}

// Composes what the program sends for "Ой, то не вечер", by name, MP3.
std::string typicalTarget() {
  const std::string url = composeSearchUrl(SearchMode::ForName, SearchCategory::WhereMP3,
                                           encodeWindows1251("Ой, то не вечер"));
  return url.substr(url.find("/search.php"));
}

std::string phraseTarget() {
  const std::string url = composeSearchUrl(SearchMode::ForWords, SearchCategory::WhereAccords,
                                           encodeWindows1251("полным-полна коробушка"));
  return url.substr(url.find("/search.php"));
}

void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    return micros[static_cast<std::size_t>(q * (micros.size() - 1))];
  };
  state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
}

// Searches as the program does, one HTTP/1.0 connection per search; each thread is one client.
void programSearch(benchmark::State& state, std::string (*target)()) {
  const int port = theService().port;
  const std::string path = target();
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const testing::RawResponse response = testing::rawGet(port, path);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (response.status != 200) {
      state.SkipWithError("search failed");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetItemsProcessed(state.iterations());
  reportLatencies(state, micros);
}
// The reports keep their BM_ names, so that their results compare with the recorded ones.
BENCHMARK_CAPTURE(programSearch, by_name, typicalTarget)
    ->Name("BM_ProgramSearch/by_name")
    ->ThreadRange(1, 16)
    ->UseRealTime();
BENCHMARK_CAPTURE(programSearch, by_phrase, phraseTarget)
    ->Name("BM_ProgramSearch/by_phrase")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// Searches as a browser does, one kept-alive connection per client, the query percent-encoded.
void browserSearchKeepAlive(benchmark::State& state) {
  testing::KeepAliveClient client(theService().port);
  const std::string path =
      "/search.php?searchtype=songname&searchwhat=mp3&words=%CE%E9+%F2%EE+%ED%E5+%E2%E5%F7%E5%F0";
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const testing::RawResponse result = client.get(path);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (result.status != 200) {
      state.SkipWithError("search failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  reportLatencies(state, micros);
}
BENCHMARK(browserSearchKeepAlive)
    ->Name("BM_BrowserSearchKeepAlive")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// Runs the same search without HTTP (parsing, FTS5 query and the page) to split the cost.
void searchPageOnly(benchmark::State& state) {
  const Site site(theService().catalogue, "bench.test");
  const std::string path = typicalTarget();
  for (auto _ : state) benchmark::DoNotOptimize(site.search(path).body.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(searchPageOnly)->Name("BM_SearchPageOnly")->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
