// Runs sonarix-server, the search service the program asks.
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "AccessKey.h"
#include "AddressRange.h"
#include "Announcement.h"
#include "Catalogue.h"
#include "Library.h"
#include "LinkHosts.h"
#include "SearchService.h"
#include "ServerOptions.h"
#include "ServiceSocket.h"
#include "SongBook.h"
#include "UserSocket.h"
#include "XdgFolders.h"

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

// Names the user's own folders for a service told of none: the music folder and ~/Songbooks,
// each only when it is there.
sonarix::LibraryFolders defaultFolders() {
  sonarix::LibraryFolders folders;
  std::error_code error;
  const std::filesystem::path music = sonarix::userMusicFolder();
  if (!music.empty() && std::filesystem::is_directory(music, error)) folders.music.push_back(music);
  if (const char* home = std::getenv("HOME"); home && *home) {
    const std::filesystem::path songbooks =
        std::filesystem::path(home) / sonarix::kSongbookFolderName;
    if (std::filesystem::is_directory(songbooks, error)) folders.songbooks.push_back(songbooks);
  }
  return folders;
}

// Tells whether a listening socket systemd passed is a TCP one beyond loopback, which shares
// the service.
bool sharesBeyondLoopback(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  sonarix::IpAddress bytes{};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    bytes[10] = bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, &v4.sin_addr, 4);
  } else if (address.ss_family == AF_INET6) {
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
  } else {
    return false;
  }
  return !sonarix::isLoopbackAddress(bytes);
}

// Tells whether a TCP address given to listen on is a loopback one ("127.0.0.1", "::1",
// "localhost"), which shares nothing.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  const std::optional<sonarix::IpAddress> address = sonarix::parseIpAddress(host);
  return address && sonarix::isLoopbackAddress(*address);
}

// Opens the library with its index in the cache folder, or, when that cannot be written, in a
// temporary folder for this run; the library itself is only read, never written.
std::unique_ptr<sonarix::Library> openLibrary(const sonarix::ServerOptions& options,
                                              const sonarix::LibraryFolders& folders) {
  using namespace sonarix;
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

  // systemd passes its listening sockets (the user's socket unit) from descriptor 3 on; a service
  // started by hand binds its own.
  const int passed = std::max(0, sd_listen_fds(1));
  const bool activated = passed > 0;
  bool passedShare = false;
  for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + passed; ++fd)
    passedShare = passedShare || sharesBeyondLoopback(fd);
  const bool shareByHand = !isLoopbackHost(options.bindHost);

  try {
    std::unique_ptr<Library> library;
    std::unique_ptr<Catalogue> demo;
    std::string cataloguePath;
    LibraryFolders folders = foldersOf(options);
    // Told of no folders and no songs file, the service serves the user's own folders, and the
    // demo catalogue stands in while they hold no songs.
    const bool ownFolders = folders.empty() && options.cataloguePath.empty();
    if (ownFolders) folders = defaultFolders();
    if (!folders.empty()) library = openLibrary(options, folders);
    if (!library || ownFolders) {
      cataloguePath = servedCataloguePath(options);
      demo = std::make_unique<Catalogue>(parseSongBook(
          cataloguePath.empty() ? std::string(demoSongBook()) : readFile(cataloguePath)));
    }
    const Catalogue& catalogue = library ? library->catalogue() : *demo;

    ServiceSettings settings;
    settings.publicHost = options.publicHost;
    if (!options.quiet) settings.log = logLine;
    settings.allowedPeers = options.allowedPeers;
    settings.standIn = library ? demo.get() : nullptr;
    settings.machineName = machineHostName();
    if (shareByHand || passedShare) {
      settings.accessKey = options.accessKey;
      if (settings.accessKey.empty()) {
        const std::filesystem::path keyFile = defaultKeyFile();
        const AccessKey key = readOrMakeAccessKey(keyFile);
        if (!key.error.empty()) {
          std::cerr << "sonarix-server: no access key to share the service with: " << key.error
                    << "\n";
          return 1;
        }
        if (key.made) logLine("sonarix-server: made the access key in " + keyFile.string());
        settings.accessKey = key.key;
      }
    }
    // The quiet end suits a service that systemd starts again at the next connection, which it
    // does only on sockets it keeps: a share bound here would be gone until then.
    const bool bindsShareItself = shareByHand && (!activated || !passedShare);
    settings.idleExit = std::chrono::seconds(
        options.idleExitSeconds.value_or(activated && !bindsShareItself ? 600 : 0));
    SearchService service(catalogue, settings);
    const bool standingIn = settings.standIn != nullptr && catalogue.size() == 0;
    service.setStandingIn(standingIn);

    std::unique_ptr<UserSocket> userSocket;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + passed; ++fd)
      if (!service.adopt(fd))
        logLine("sonarix-server: systemd passed descriptor " + std::to_string(fd) +
                ", which is no listening stream socket; it is left alone");
    if (!activated) {
      // By hand the service takes the user's runtime socket too, unless a live service has it.
      const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
      const std::string socketPath = userServiceSocket(runtimeDir ? runtimeDir : "");
      if (runtimeDir && *runtimeDir && socketPath.empty())
        logLine("sonarix-server: no socket in the runtime folder " + std::string(runtimeDir) +
                ": the path is not absolute or too long");
      if (!socketPath.empty()) {
        userSocket = std::make_unique<UserSocket>(socketPath);
        const int fd = userSocket->listen();
        if (fd < 0) {
          logLine("sonarix-server: error: " + userSocket->error());
        } else if (!service.adopt(fd)) {
          ::close(fd);
        }
      }
    }
    if (!activated || (shareByHand && !service.listensOn(options.bindHost, options.port))) {
      const int port = service.bind(options.bindHost, options.port);
      if (port == 0) {
        std::cerr << "sonarix-server: cannot listen on " << options.bindHost << ":" << options.port
                  << "\n";
        return 1;
      }
    }
    const Catalogue& shown = standingIn ? *demo : catalogue;
    logLine("sonarix-server: " + std::to_string(shown.size()) + " songs " +
            (library && !standingIn  ? "in the library's index"
             : cataloguePath.empty() ? "built in"
                                     : "from " + cataloguePath) +
            (standingIn ? " while the library's index holds none" : "") + ", listening on " +
            service.describeListeners() + (activated ? " (from systemd)" : "") + ", links to " +
            service.baseUrl() + "/");
    std::unique_ptr<Announcement> announcement;
    if (const int sharedPort = service.sharedPort(); sharedPort > 0)
      announcement = std::make_unique<Announcement>(options.serviceName.empty()
                                                        ? defaultServiceName(settings.machineName)
                                                        : options.serviceName,
                                                    sharedPort, logLine);
    // Searches are answered from the index as it is while the first scan brings it up to date;
    // the demo catalogue stands in for the user's own folders until a scan finds songs there.
    if (library) {
      library->start([&service, &library, standIn = settings.standIn](const ScanSummary&) {
        if (standIn) service.setStandingIn(library->catalogue().size() == 0);
      });
    }

    std::atomic<bool> ending{false};
    std::thread watcher([&service, &stopSignals, &library, &ending] {
      for (;;) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (ending) return;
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
    if (!served || service.endedIdle()) {
      // The watcher still waits for a signal; one of its own ends it.
      ending = true;
      pthread_kill(watcher.native_handle(), SIGTERM);
    }
    watcher.join();
    announcement.reset();
    if (library) library->stop();
    logLine(served ? "sonarix-server: stopped" : "sonarix-server: the listening socket failed");
    return served ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "sonarix-server: " << e.what() << "\n";
    return 1;
  }
}
