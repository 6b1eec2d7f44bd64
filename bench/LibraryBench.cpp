// Measures the service at library scale, side by side in one run:
//  1. a scan of a generated library (small MP3 files made with ffmpeg, copied with distinct
//     tags written by TagLib, and ChordPro songbooks) into a fresh index, on a warm cache:
//     files per second;
//  2. a restart of the real sonarix-server on that unchanged library: time to the first answer;
//  3. searches with 1,000,000 songs indexed (songbooks of 1,000 songs each): p50/p99 on
//     loopback, and the service's memory;
//  4. a normal search's p50/p99 alone and while 1,000 clients drip their request heads.
//   sonarix_bench_library [--dir DIR] [--files N] [--songs N] [--slow N] [--searches N]
// The generated libraries are kept in DIR (default ./bench-library) for the next run.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "GeneratedLibrary.h"
#include "LibraryIndex.h"
#include "LibraryScanner.h"
#include "Site.h"
#include "support/RawHttp.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using sonarix::bench::makeLibrary;
using sonarix::bench::phrase;
using sonarix::bench::searchTargets;
using sonarix::bench::secondsOf;
using sonarix::bench::Words;

// Makes songbooks of 1,000 songs each: many songs in few files.
void makeSongbooks(const fs::path& root, std::size_t songs, const Words& words) {
  const fs::path marker = root / ("complete-" + std::to_string(songs));
  if (fs::exists(marker)) return;
  std::cout << "making songbooks of " << songs << " songs in " << root << " ..." << std::flush;
  fs::remove_all(root);
  const std::size_t books = (songs + 999) / 1000;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(100 + t);
      for (std::size_t b; (b = next.fetch_add(1)) < books;) {
        const fs::path file =
            root / std::to_string(b / 100) / ("book" + std::to_string(b) + ".cho");
        fs::create_directories(file.parent_path());
        std::ofstream out(file);
        for (std::size_t s = 0; s < 1000 && b * 1000 + s < songs; ++s)
          out << "{new_song}\n{title: " << phrase(words, random, 3)
              << "}\n{artist: " << phrase(words, random, 2) << "}\n[Am]" << phrase(words, random, 8)
              << "\n[E]" << phrase(words, random, 8) << "\n";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::ofstream(marker) << "ok\n";
  std::cout << " done\n";
}

// Runs sonarix-server as a child process and reads its standard error line by line.
class Server final {
 public:
  Server(const std::vector<std::string>& args, const fs::path& cache) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      setenv("XDG_CACHE_HOME", cache.c_str(), 1);
      setenv("XDG_CONFIG_HOME", cache.c_str(), 1);
      std::vector<std::string> all{SONARIX_SERVER_PATH};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    err_ = fds[0];
  }
  ~Server() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(err_);
  }
  std::string lineWith(const std::string& text, std::chrono::seconds wait = 600s) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
      for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.find(text) != std::string::npos) return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{err_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char chunk[4096];
      const ssize_t n = read(err_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  int listeningPort() {
    std::smatch m;
    const std::string line = lineWith("listening on");
    if (!std::regex_search(line, m, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) return 0;
    return std::stoi(m[1]);
  }
  Clock::time_point started() const { return start_; }
  // Holds the resident memory in MiB: all, at most, the process's own (anonymous) and the index
  // file mapped.
  struct Memory {
    double rss = 0, hwm = 0, anonymous = 0, file = 0;
  };
  Memory resident() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    Memory m;
    for (std::string line; std::getline(status, line);) {
      const auto mib = [&](std::size_t at) { return std::stod(line.substr(at)) / 1024; };
      if (line.starts_with("VmRSS:")) m.rss = mib(6);
      if (line.starts_with("VmHWM:")) m.hwm = mib(6);
      if (line.starts_with("RssAnon:")) m.anonymous = mib(8);
      if (line.starts_with("RssFile:")) m.file = mib(8);
    }
    return m;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string buffer_;
  Clock::time_point start_;
};

struct Latency {
  double p50 = 0, p99 = 0, max = 0;
};

Latency measure(int port, const std::vector<std::string>& targets, std::size_t count) {
  std::vector<double> micros;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = Clock::now();
    const sonarix::testing::RawResponse response =
        sonarix::testing::rawGet(port, targets[i % targets.size()]);
    micros.push_back(secondsOf(Clock::now() - start) * 1e6);
    if (response.status != 200) {
      std::cerr << "bench: search answered " << response.status << "\n";
      std::exit(1);
    }
  }
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back()};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "bench-library";
  std::size_t files = 100000, songs = 1000000, slow = 1000, searches = 3000;
  bool scanOnly = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--scan-only") {
      scanOnly = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    if (name == "--dir")
      dir = argv[i + 1];
    else if (name == "--files")
      files = std::stoul(argv[i + 1]);
    else if (name == "--songs")
      songs = std::stoul(argv[i + 1]);
    else if (name == "--slow")
      slow = std::stoul(argv[i + 1]);
    else if (name == "--searches")
      searches = std::stoul(argv[i + 1]);
  }
  dir = fs::absolute(dir);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const Words words(60000);
  makeLibrary(dir / "library", files, words);
  makeSongbooks(dir / "songbooks", songs, words);
  const sonarix::LibraryFolders folders{{dir / "library" / "music"}, {dir / "library" / "books"}};

  // 1. The bench scans into a fresh index; a first scan warms the page cache.
  {
    const fs::path warm = dir / "warm.sqlite";
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(warm.string() + s);
    sonarix::LibraryIndex index(warm);
    sonarix::LibraryScanner(index, folders, {}).scan();
  }
  const fs::path cache = dir / "cache";
  fs::remove_all(cache);
  fs::create_directories(cache / "sonarix-server");
  {
    sonarix::LibraryIndex index(cache / "sonarix-server" / "library.sqlite");
    const sonarix::ScanSummary summary = sonarix::LibraryScanner(index, folders, {}).scan();
    const auto start = Clock::now();
    index.checkpoint();
    const double checkpoint = secondsOf(Clock::now() - start);
    std::printf(
        "scan, fresh index, warm cache: %zu files (%zu songs) in %.2f s = %.0f files/s "
        "(then %.2f s to move the log into the index file: %.0f files/s with it)\n",
        summary.files, summary.songs, summary.seconds,
        static_cast<double>(summary.files) / summary.seconds, checkpoint,
        static_cast<double>(summary.files) / (summary.seconds + checkpoint));
  }
  if (scanOnly) return 0;

  // 2. It restarts on the unchanged library and times the first answer and the start's rescan.
  {
    const std::vector<std::string> args{"--port",
                                        "0",
                                        "--quiet",
                                        "--music",
                                        folders.music[0].string(),
                                        "--songbook",
                                        folders.songbooks[0].string()};
    Server server(args, cache);
    const int port = server.listeningPort();
    const sonarix::testing::RawResponse first =
        sonarix::testing::rawGet(port, searchTargets(words, 1)[0]);
    const double toAnswer = secondsOf(Clock::now() - server.started());
    const std::string rescan = server.lineWith("library scanned");
    std::printf(
        "restart, unchanged %zu files: first answer (status %d) %.3f s after the start\n  %s\n",
        files, first.status, toAnswer, rescan.c_str());
  }

  // 3. and 4. It searches one million songs.
  const fs::path bigCache = dir / "cache-1m";
  fs::remove_all(bigCache);
  Server server({"--port", "0", "--quiet", "--songbook", (dir / "songbooks").string()}, bigCache);
  const int port = server.listeningPort();
  const std::string scanned = server.lineWith("library scanned", 3600s);
  std::printf("index of %zu songs: %s\n", songs, scanned.c_str());
  const std::vector<std::string> targets = searchTargets(words, 997);
  {
    // It times the search alone in this process: the index query and the page, without HTTP.
    const sonarix::Catalogue catalogue(bigCache / "sonarix-server" / "library.sqlite");
    const sonarix::Site site(catalogue, "bench.test");
    std::vector<double> micros;
    for (std::size_t i = 0; i < searches; ++i) {
      const auto start = Clock::now();
      const sonarix::Reply reply = site.search(targets[i % targets.size()]);
      micros.push_back(secondsOf(Clock::now() - start) * 1e6);
      if (reply.status != 200) return 1;
    }
    std::sort(micros.begin(), micros.end());
    std::printf(
        "search with %zu songs, the page alone (no HTTP): p50 %.0f us, p99 %.0f us, max %.0f us\n",
        songs, micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
  }
  measure(port, targets, 300);  // These searches warm the service up.
  const Latency alone = measure(port, targets, searches);
  const Server::Memory memory = server.resident();
  std::printf(
      "search with %zu songs, one connection per search (HTTP/1.0): p50 %.0f us, p99 %.0f us, max "
      "%.0f us\n",
      songs, alone.p50, alone.p99, alone.max);
  std::printf(
      "service memory with %zu songs: %.0f MiB resident (%.0f MiB at most): %.0f MiB its own, "
      "%.0f MiB pages of the index file mapped (page cache)\n",
      songs, memory.rss, memory.hwm, memory.anonymous, memory.file);
  std::printf("index file: %.0f MiB\n",
              static_cast<double>(fs::file_size(bigCache / "sonarix-server" / "library.sqlite")) /
                  (1024 * 1024));

  // Clients drip their heads a byte a second and come back when dropped.
  std::atomic<bool> dripping{true};
  std::atomic<std::size_t> connected{0};
  std::thread drip([&] {
    std::vector<int> fds(slow, -1);
    const std::string head =
        "GET /search.php?searchtype=songname&words=kalo HTTP/1.1\r\nHost: x\r\n";
    std::vector<std::size_t> sent(slow, 0);
    while (dripping) {
      std::size_t open = 0;
      for (std::size_t i = 0; i < slow; ++i) {
        if (fds[i] < 0) {
          fds[i] = sonarix::testing::openLoopbackConnection(port);
          sent[i] = 0;
        }
        if (fds[i] < 0) continue;
        const char c = head[sent[i] % head.size()];
        if (::send(fds[i], &c, 1, MSG_NOSIGNAL) != 1) {
          ::close(fds[i]);
          fds[i] = -1;
          continue;
        }
        ++sent[i];
        ++open;
      }
      connected = open;
      // The bench's own clients drip on a clock; the service never waits on one.
      std::this_thread::sleep_for(1s);
    }
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(3s);
  const Latency loaded = measure(port, targets, searches);
  const std::size_t during = connected;
  dripping = false;
  drip.join();
  std::printf("normal search                    p50 %7.0f us  p99 %7.0f us  max %7.0f us\n",
              alone.p50, alone.p99, alone.max);
  std::printf("normal search, %4zu slow clients p50 %7.0f us  p99 %7.0f us  max %7.0f us\n", during,
              loaded.p50, loaded.p99, loaded.max);
  return 0;
}
