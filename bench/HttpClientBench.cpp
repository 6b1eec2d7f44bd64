// What the program runs, HttpClient with its requests in the fetch process
// (libcurl on that process's event loop, the page sent back over its pipe),
// against a plain blocking curl_easy_perform in this process, both fetching
// the same 1 MiB page from a loopback server inside this benchmark, side by
// side. The fetch process is started before the timing, as the program starts
// it when its window is shown. Target: HttpClient takes at most 1.1 times as
// long (compare the medians).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <curl/curl.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "support/LoopbackServer.h"

namespace {

constexpr size_t kPageSize = 1024 * 1024;

sonarix::test::LoopbackServer& server() {
  static sonarix::test::LoopbackServer server;
  static const bool kReady = [] {
    std::string page(kPageSize, 'x');
    for (size_t i = 0; i < page.size(); ++i) page[i] = char('a' + i % 26);
    server.setDefaultAnswer(sonarix::test::ScriptedAnswer::ok(page));
    return true;
  }();
  (void)kReady;
  return server;
}

struct Download {
  CURL* easy;
  std::string body;
};

// Reserves the announced length first, as HttpClient does, so that the two
// differ only in how they wait for the socket and in the fetch process's pipe.
size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* download = static_cast<Download*>(target);
  if (download->body.empty()) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(download->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK &&
        length > 0)
      download->body.reserve(size_t(length));
  }
  download->body.append(data, size * count);
  return size * count;
}

void CurlEasyPerform(benchmark::State& state) {
  const std::string url = server().url("/search.php?searchtype=songname&words=abc");
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    Download download{easy, {}};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
    const CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (rc != CURLE_OK || download.body.size() != kPageSize) {
      state.SkipWithError("curl_easy_perform failed");
      break;
    }
    server().clearRequests();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageSize));
}

void HttpClientGet(benchmark::State& state) {
  const QByteArray url =
      QByteArray::fromStdString(server().url("/search.php?searchtype=songname&words=abc"));
  sonarix::HttpClient client(QStringLiteral(SONARIX_BENCH_FETCH_PROGRAM));
  QEventLoop loop;
  bool ok = false;
  QObject::connect(&client, &sonarix::HttpClient::succeeded, [&] {
    ok = true;
    loop.quit();
  });
  for (auto signal : {&sonarix::HttpClient::failed, &sonarix::HttpClient::errorOccurred,
                      &sonarix::HttpClient::connectionFailed, &sonarix::HttpClient::hostNotFound})
    QObject::connect(&client, signal, &loop, &QEventLoop::quit);
  // One request before the timing: the fetch process is up and has set libcurl up.
  client.get(url);
  loop.exec();
  server().clearRequests();
  for (auto _ : state) {
    ok = false;
    client.get(url);
    loop.exec();
    if (!ok || size_t(client.body().size()) != kPageSize) {
      state.SkipWithError("HttpClient failed");
      break;
    }
    server().clearRequests();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageSize));
}

BENCHMARK(CurlEasyPerform)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HttpClientGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Repetitions of the two interleave at random, so that a busy machine slows
  // both alike; flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=20";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
