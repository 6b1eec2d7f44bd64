#include "ServerOptions.h"

#include "SearchServer.h"
#include "SearchService.h"
#include "TextFunctions.h"
#include "XdgFolders.h"

namespace sonarix {

namespace {

std::string defaultIndexHint() {
  return "$XDG_CACHE_HOME/sonarix-server/library.sqlite";
}
std::string configHint() {
  return "$XDG_CONFIG_HOME/sonarix-server/sonarix-server.conf";
}
std::string keyHint() {
  return "$XDG_CONFIG_HOME/sonarix-server/key";
}

// Splits --listen's "ADDRESS[:PORT]": "0.0.0.0:8053", "[::]:8053", "192.168.1.5", "::".
bool readListen(std::string_view text, ServerOptions& options) {
  std::string_view address = text;
  std::optional<int> port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    address = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = parseNumber<int>(rest.substr(1));
      if (!port) return false;
    }
  } else if (const std::size_t colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    address = text.substr(0, colon);
    port = parseNumber<int>(text.substr(colon + 1));
    if (!port) return false;
  }
  if (address.empty() || (port && (*port < 0 || *port > 65535))) return false;
  options.bindHost = address;
  if (port) options.port = *port;
  return true;
}

ParsedServerOptions parseArguments(const std::vector<std::string_view>& args,
                                   const ServerOptions& base, bool fromConfig) {
  ServerOptions options = base;
  if (options.port == 0 && base == ServerOptions{}) options.port = portOfHost(kSearchServerHost);
  bool folderGiven = false;
  const auto fail = [](std::string message) {
    return ParsedServerOptions{std::nullopt, std::move(message)};
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    if (const std::size_t eq = name.find('=');
        name.starts_with("--") && eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const auto takeValue = [&]() -> std::optional<std::string_view> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };

    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "--key" && !fromConfig) {
      return fail(
          "the access key stands in the configuration file (key = …), never on the command line");
    } else if (name == "--port" || name == "--host" || name == "--bind" || name == "--catalogue" ||
               name == "--public-host" || name == "--music" || name == "--songbook" ||
               name == "--index" || name == "--listen" || name == "--allow" || name == "--key" ||
               name == "--name" || name == "--idle-exit") {
      const std::optional<std::string_view> v = takeValue();
      if (!v || v->empty()) return fail(std::string(name) + " needs a value");
      if (name == "--port") {
        const std::optional<int> port = parseNumber<int>(*v);
        if (!port || *port < 0 || *port > 65535)
          return fail("--port takes a number from 0 to 65535, not \"" + std::string(*v) + "\"");
        options.port = *port;
      } else if (name == "--host" || name == "--bind") {
        options.bindHost = *v;
      } else if (name == "--listen") {
        if (!readListen(*v, options))
          return fail("--listen takes ADDRESS[:PORT], not \"" + std::string(*v) + "\"");
      } else if (name == "--allow") {
        std::string_view ranges = *v;
        while (!ranges.empty()) {
          const std::size_t end = ranges.find_first_of(" \t,");
          const std::string_view one = ranges.substr(0, end);
          ranges = end == std::string_view::npos ? std::string_view() : ranges.substr(end + 1);
          if (one.empty()) continue;
          const std::optional<AddressRange> range = parseAddressRange(one);
          if (!range)
            return fail("--allow takes address ranges as 192.168.0.0/16 or fd00::/8, not \"" +
                        std::string(one) + "\"");
          options.allowedPeers.push_back(*range);
        }
      } else if (name == "--key") {
        options.accessKey = *v;
      } else if (name == "--name") {
        options.serviceName = *v;
      } else if (name == "--idle-exit") {
        const std::optional<int> seconds = parseNumber<int>(*v);
        if (!seconds || *seconds < 0)
          return fail("--idle-exit takes a number of seconds, not \"" + std::string(*v) + "\"");
        options.idleExitSeconds = *seconds;
      } else if (name == "--catalogue") {
        options.cataloguePath = *v;
      } else if (name == "--music" || name == "--songbook") {
        if (!folderGiven) {
          options.musicFolders.clear();
          options.songbookFolders.clear();
          folderGiven = true;
        }
        (name == "--music" ? options.musicFolders : options.songbookFolders).emplace_back(*v);
      } else if (name == "--index") {
        options.indexPath = *v;
      } else {
        options.publicHost = *v;
      }
    } else {
      return fail("unknown argument \"" + std::string(args[i]) + "\"");
    }
  }
  return {options, {}};
}

}  // namespace

ParsedServerOptions parseServerOptions(const std::vector<std::string_view>& args,
                                       const ServerOptions& base) {
  return parseArguments(args, base, false);
}

ParsedServerOptions parseServerConfig(std::string_view text, const std::filesystem::path& home) {
  std::vector<std::string> lines;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::string_view line = trim(takeLine(text));
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    const std::string_view name = trim(line.substr(0, eq));
    if (eq == std::string_view::npos || name.empty() || name == "help" || name == "quiet")
      return {std::nullopt, "line " + std::to_string(lineNumber) + ": not \"name = value\""};
    std::string value(trim(line.substr(eq + 1)));
    if (value.starts_with("~/")) value = (home / value.substr(2)).string();
    lines.push_back("--" + std::string(name) + "=" + value);
  }
  const std::vector<std::string_view> args(lines.begin(), lines.end());
  ParsedServerOptions parsed = parseArguments(args, {}, true);
  if (!parsed.options) parsed.error = "configuration: " + parsed.error;
  return parsed;
}

std::filesystem::path defaultConfigFile() {
  const std::filesystem::path config = xdgFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return {};
  return config / "sonarix-server" / "sonarix-server.conf";
}

std::filesystem::path installedCataloguePath(const std::filesystem::path& programDir) {
  return (programDir / SONARIX_INSTALLED_CATALOGUE).lexically_normal();
}

std::string serverUsage() {
  return "Usage: sonarix-server [options]\n"
         "The Sonarix search service: /search.php, chord sheets and audio files.\n\n"
         "  --port N            port to listen on (default " +
         std::to_string(portOfHost(kSearchServerHost)) +
         ", 0: any free port)\n"
         "  --listen ADDR[:PORT] address (and port) to listen on; beyond loopback the\n"
         "                      service is shared with the home network (default 127.0.0.1)\n"
         "  --host, --bind ADDR the address of --listen alone\n"
         "  --allow CIDR...     peers a shared service answers besides loopback, private\n"
         "                      and link-local ones (192.168.0.0/16 …); may be repeated\n"
         "  --name NAME         name a shared service is announced under through Avahi\n"
         "                      (default \"Sonarix на HOSTNAME\")\n"
         "  --idle-exit SECONDS stop after this long without a connection (0: never;\n"
         "                      default 600 when started by systemd's socket, else 0)\n"
         "  --catalogue FILE    songs file (ChordPro) to serve (default: the installed one,\n"
         "                      " SONARIX_INSTALLED_CATALOGUE
         " from the program's folder,\n"
         "                      else the built-in demo catalogue)\n"
         "  --public-host H[:P] host written into the pages' links when the request's Host\n"
         "                      names nothing the service answers as (default: " +
         std::string(nameOfHost(kSearchServerHost)) +
         " and the port)\n"
         "  --music DIR         a folder of audio files (MP3, FLAC, Ogg Vorbis, Opus, M4A) to "
         "serve\n"
         "                      instead of the demo catalogue; may be given more than once\n"
         "  --songbook DIR      a folder of ChordPro songbooks (.cho .chordpro .chopro .crd .pro)\n"
         "                      to serve; may be given more than once\n"
         "  --index FILE        the library's index (default " +
         defaultIndexHint() +
         ")\n"
         "  --quiet             no line per request on standard error\n"
         "  --help              this text\n\n"
         "Told of no folders, the service serves the music folder (XDG_MUSIC_DIR of\n"
         "user-dirs.dirs, else ~/Music) and ~/" +
         std::string(kSongbookFolderName) +
         ", with the demo catalogue standing\n"
         "in while they hold no songs. Started by hand it listens on the user's runtime\n"
         "socket $XDG_RUNTIME_DIR/sonarix/search.sock (a live service's is left to it)\n"
         "and on TCP; started by systemd (sonarix-server.socket), on the sockets passed.\n"
         "A shared service asks every request for the access key (\"Authorization: Bearer\n"
         "KEY\"): key = KEY in the configuration file, else the one made at the first share\n"
         "in " +
         keyHint() +
         " (0600).\n\n"
         "Options may also stand in " +
         configHint() +
         " as\n"
         "\"name = value\" lines (music = ~/Music, listen = 0.0.0.0:8053, key = …); the\n"
         "command line wins, and folders given there replace all folders of the file. The\n"
         "key stands only in the file. SIGHUP rescans the library.\n";
}

}  // namespace sonarix
