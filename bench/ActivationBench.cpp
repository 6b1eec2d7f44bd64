// Measures the first answer of the user's own service started cold by a connection to its
// socket, the way systemd's socket unit starts it: systemd-socket-activate waits on the Unix
// socket the bench keeps (as systemd keeps sonarix-server.socket's), and the first connection
// makes it start sonarix-server, which answers from the kept index of a library of 100,000 files
// that has not changed since it was scanned (warm page cache). Each round times the connection
// and the request until the whole answer is read, then the service is stopped; the target is a
// median of at most 300 ms.
//   sonarix_bench_activation [--dir DIR] [--files N] [--rounds N]
// The generated library and its index are kept in DIR (default ./bench-library) for the next run.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "GeneratedLibrary.h"
#include "LibraryIndex.h"
#include "LibraryScanner.h"
#include "support/RawHttp.h"
#include "support/homenet/HostProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using sonarix::bench::secondsOf;

constexpr double kTargetSeconds = 0.300;

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "bench-library";
  std::size_t files = 100000, rounds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--dir") dir = argv[i + 1];
    if (name == "--files") files = std::stoul(argv[i + 1]);
    if (name == "--rounds") rounds = std::stoul(argv[i + 1]);
  }
  dir = fs::absolute(dir);
  const sonarix::bench::Words words(60000);
  sonarix::bench::makeLibrary(dir / "library", files, words);
  const fs::path music = dir / "library" / "music";
  const fs::path books = dir / "library" / "books";

  // The index is made once, as the service's scan makes it, and kept with the library.
  const fs::path home = dir / "activation-home";
  const fs::path index = home / ".cache" / "sonarix-server" / "library.sqlite";
  const fs::path marker = home / ("indexed-" + std::to_string(files));
  if (!fs::exists(marker)) {
    fs::remove_all(home);
    fs::create_directories(index.parent_path());
    sonarix::LibraryIndex libraryIndex(index);
    const sonarix::ScanSummary summary =
        sonarix::LibraryScanner(libraryIndex, {{music}, {books}}, {}).scan();
    libraryIndex.checkpoint();
    std::printf("indexed %zu files (%zu songs) in %.1f s\n", summary.files, summary.songs,
                summary.seconds);
    std::ofstream(marker) << "ok\n";
  }
  fs::create_directories(home / ".config" / "sonarix-server");
  std::ofstream(home / ".config" / "sonarix-server" / "sonarix-server.conf")
      << "music = " << music.string() << "\nsongbook = " << books.string() << "\n";

  const fs::path socketPath = dir / "run" / "sonarix" / "search.sock";
  fs::create_directories(socketPath.parent_path());
  fs::permissions(socketPath.parent_path(), fs::perms::owner_all);
  fs::remove(socketPath);
  const int listener = sonarix::testing::listenOnUnixSocket(socketPath.string());
  if (listener < 0) {
    std::cerr << "bench: cannot listen on " << socketPath << "\n";
    return 2;
  }
  const std::string target = sonarix::bench::searchTargets(words, 1)[0];
  std::vector<double> seconds;
  for (std::size_t round = 0; round < rounds; ++round) {
    sonarix::homenet::ProcessOptions options;
    options.argv = {"systemd-socket-activate", SONARIX_SERVER_PATH, "--quiet"};
    options.environment = {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"XDG_CACHE_HOME", (home / ".cache").string()}};
    options.unset = {"XDG_RUNTIME_DIR"};
    options.systemdSockets = {listener};
    sonarix::homenet::HostProcess activator(options);
    // systemd-socket-activate says when it waits on the socket; the service is not running yet.
    if (!activator.lineWith("Listening on", 10s)) {
      std::cerr << "bench: systemd-socket-activate did not start\n";
      return 2;
    }
    const auto start = Clock::now();
    const int connection = sonarix::testing::openUnixConnection(socketPath.string());
    const sonarix::testing::RawResponse answer = sonarix::testing::rawExchangeOn(
        connection,
        "GET " + target + " HTTP/1.1\r\nHost: localhost:8053\r\nConnection: close\r\n\r\n");
    seconds.push_back(secondsOf(Clock::now() - start));
    if (answer.status != 200) {
      std::cerr << "bench: the first answer was " << answer.status << "\n";
      return 2;
    }
    const std::optional<std::string> started = activator.lineWith("listening on", 10s);
    if (round == 0 && started) std::printf("%s\n", started->c_str());
    activator.sendSignal(SIGTERM);
    if (activator.waitForExit(60s) != 0) {
      std::cerr << "bench: the service did not stop cleanly\n";
      return 2;
    }
  }
  ::close(listener);
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf(
      "socket-activated cold start, unchanged index of %zu files: first answer p50 %.0f ms, "
      "min %.0f ms, max %.0f ms over %zu starts (target: p50 <= %.0f ms)\n",
      files, median * 1000, sorted.front() * 1000, sorted.back() * 1000, sorted.size(),
      kTargetSeconds * 1000);
  return median <= kTargetSeconds ? 0 : 1;
}
