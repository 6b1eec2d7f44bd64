// Runs sonarix-server, the search service the program asks.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Catalogue.h"
#include "Library.h"
#include "SearchService.h"
#include "ServerOptions.h"
#include "SongBook.h"

namespace {

std::mutex logMutex;

void logLine(std::string_view line) {
  const std::lock_guard lock(logMutex);
  std::cerr << line << '\n' << std::flush;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file && !file.eof()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// Picks the songs file to serve: the one the command line names, else the installed one when
// the program runs from an installation; nothing stands for the built-in catalogue.
std::string servedCataloguePath(const sonarix::ServerOptions& options) {
  if (!options.cataloguePath.empty()) return options.cataloguePath;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path installed = sonarix::installedCataloguePath(program.parent_path());
  return std::filesystem::is_regular_file(installed, error) ? installed.string() : std::string();
}

// Shows the live line of a scan's progress, on a terminal only; "" ends it.
void showProgress(std::string_view line) {
  const std::lock_guard lock(logMutex);
  std::cerr << "\r" << line << "\x1b[K" << std::flush;
}

// Every waiting client holds a socket, so the limit makes room for thousands of them.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

sonarix::LibraryFolders foldersOf(const sonarix::ServerOptions& options) {
  sonarix::LibraryFolders folders;
  std::error_code error;
  for (const std::string& folder : options.musicFolders)
    folders.music.push_back(std::filesystem::absolute(folder, error));
  for (const std::string& folder : options.songbookFolders)
    folders.songbooks.push_back(std::filesystem::absolute(folder, error));
  return folders;
}

// Opens the library with its index in the cache folder, or, when that cannot be written, in a
// temporary folder for this run; the library itself is only read, never written.
std::unique_ptr<sonarix::Library> openLibrary(const sonarix::ServerOptions& options) {
  using namespace sonarix;
  const LibraryFolders folders = foldersOf(options);
  const LibraryScanner::Progress progress =
      isatty(STDERR_FILENO) ? LibraryScanner::Progress(showProgress) : nullptr;
  std::vector<std::filesystem::path> places{
      options.indexPath.empty() ? defaultIndexFile() : std::filesystem::path(options.indexPath)};
  if (options.indexPath.empty())
    places.push_back(std::filesystem::temp_directory_path() /
                     ("sonarix-server-" + std::to_string(getuid())) / "library.sqlite");
  std::string failures;
  for (const std::filesystem::path& place : places) {
    try {
      std::error_code error;
      std::filesystem::create_directories(place.parent_path(), error);
      if (error)
        throw std::runtime_error("cannot make the folder " + place.parent_path().string() + ": " +
                                 error.message());
      auto library = std::make_unique<Library>(folders, place, logLine, progress);
      if (!failures.empty())
        logLine("sonarix-server: " + failures + "; the index is in " + place.string() + " for now");
      return library;
    } catch (const std::exception& e) {
      failures += (failures.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  throw std::runtime_error("no place for the library's index: " + failures);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sonarix;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ServerOptions configured;
  const std::filesystem::path configFile = defaultConfigFile();
  if (std::error_code error;
      !configFile.empty() && std::filesystem::is_regular_file(configFile, error)) {
    const char* home = std::getenv("HOME");
    std::string text;
    try {
      text = readFile(configFile.string());
    } catch (const std::exception& e) {
      std::cerr << "sonarix-server: " << e.what() << "\n";
      return 2;
    }
    const ParsedServerOptions config = parseServerConfig(text, home ? home : "/");
    if (!config.options) {
      std::cerr << "sonarix-server: " << configFile.string() << ": " << config.error << "\n";
      return 2;
    }
    configured = *config.options;
  }
  const ParsedServerOptions parsed = parseServerOptions(args, configured);
  if (!parsed.options) {
    std::cerr << "sonarix-server: " << parsed.error << "\n\n" << serverUsage();
    return 2;
  }
  const ServerOptions& options = *parsed.options;
  if (options.help) {
    std::cout << serverUsage();
    return 0;
  }

  // One thread takes SIGINT, SIGTERM and SIGHUP with sigwait, so that stopping the service and
  // asking for a scan happen in ordinary code, not in a signal handler. The signals are blocked
  // before any other thread starts, so that every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  raiseFileLimit();

  try {
    std::unique_ptr<Library> library;
    std::unique_ptr<Catalogue> demo;
    std::string cataloguePath;
    if (!options.musicFolders.empty() || !options.songbookFolders.empty()) {
      library = openLibrary(options);
    } else {
      cataloguePath = servedCataloguePath(options);
      demo = std::make_unique<Catalogue>(parseSongBook(
          cataloguePath.empty() ? std::string(demoSongBook()) : readFile(cataloguePath)));
    }
    const Catalogue& catalogue = library ? library->catalogue() : *demo;

    ServiceSettings settings;
    settings.publicHost = options.publicHost;
    if (!options.quiet) settings.log = logLine;
    SearchService service(catalogue, settings);
    const int port = service.bind(options.bindHost, options.port);
    if (port == 0) {
      std::cerr << "sonarix-server: cannot listen on " << options.bindHost << ":" << options.port
                << "\n";
      return 1;
    }
    logLine("sonarix-server: " + std::to_string(catalogue.size()) + " songs " +
            (library                 ? "in the library's index"
             : cataloguePath.empty() ? "built in"
                                     : "from " + cataloguePath) +
            ", listening on " + options.bindHost + ":" + std::to_string(port) + ", links to " +
            service.baseUrl() + "/");
    // Searches are answered from the index as it is while the first scan brings it up to date.
    if (library) library->start();

    std::thread watcher([&service, &stopSignals, &library] {
      for (;;) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (signal == SIGHUP) {
          logLine(library ? "sonarix-server: SIGHUP, rescanning the library"
                          : "sonarix-server: SIGHUP, no library to scan");
          if (library) library->rescan();
          continue;
        }
        logLine(std::string("sonarix-server: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                ", stopping");
        service.stop();
        return;
      }
    });
    const bool served = service.run();
    if (!served) {
      // The watcher still waits for a signal; one of its own ends it.
      pthread_kill(watcher.native_handle(), SIGTERM);
    }
    watcher.join();
    if (library) library->stop();
    logLine(served ? "sonarix-server: stopped" : "sonarix-server: the listening socket failed");
    return served ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "sonarix-server: " << e.what() << "\n";
    return 1;
  }
}
