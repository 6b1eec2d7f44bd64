// sonarix-server: the search service the program asks.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>

#include "Catalogue.h"
#include "SearchService.h"
#include "ServerOptions.h"
#include "SongBook.h"

namespace {

std::mutex logMutex;

void LogLine(std::string_view line) {
  const std::lock_guard lock(logMutex);
  std::cerr << line << '\n' << std::flush;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file && !file.eof()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// The songs file to serve: the one the command line names, else the installed
// one when the program runs from an installation; empty: the built-in catalogue.
std::string CataloguePath(const sonarix::ServerOptions& options) {
  if (!options.cataloguePath.empty()) return options.cataloguePath;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path installed = sonarix::InstalledCataloguePath(program.parent_path());
  return std::filesystem::is_regular_file(installed, error) ? installed.string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sonarix;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedServerOptions parsed = ParseServerOptions(args);
  if (!parsed.options) {
    std::cerr << "sonarix-server: " << parsed.error << "\n\n" << ServerUsage();
    return 2;
  }
  const ServerOptions& options = *parsed.options;
  if (options.help) {
    std::cout << ServerUsage();
    return 0;
  }

  // SIGINT and SIGTERM are taken by one thread with sigwait, so that stopping the
  // service happens in ordinary code, not in a signal handler. Blocked before any
  // other thread starts, so that every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    const std::string cataloguePath = CataloguePath(options);
    const std::vector<Song> songs =
        ParseSongBook(cataloguePath.empty() ? std::string(DemoSongBook()) : ReadFile(cataloguePath));
    const Catalogue catalogue(songs);

    ServiceSettings settings;
    settings.publicHost = options.publicHost;
    if (!options.quiet) settings.log = LogLine;
    SearchService service(catalogue, settings);
    const int port = service.Bind(options.bindHost, options.port);
    if (port == 0) {
      std::cerr << "sonarix-server: cannot listen on " << options.bindHost << ":" << options.port << "\n";
      return 1;
    }
    LogLine("sonarix-server: " + std::to_string(catalogue.Size()) + " songs " +
            (cataloguePath.empty() ? "built in" : "from " + cataloguePath) + ", listening on " + options.bindHost +
            ":" + std::to_string(port) + ", links to " + service.BaseUrl() + "/");

    std::thread watcher([&service, &stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      LogLine(std::string("sonarix-server: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", stopping");
      service.Stop();
    });
    const bool served = service.Run();
    if (!served) {
      // The watcher still waits for a signal; end it with one of its own.
      pthread_kill(watcher.native_handle(), SIGTERM);
    }
    watcher.join();
    LogLine(served ? "sonarix-server: stopped" : "sonarix-server: the listening socket failed");
    return served ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "sonarix-server: " << e.what() << "\n";
    return 1;
  }
}
