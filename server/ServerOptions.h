#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AddressRange.h"

namespace sonarix {

/// Holds the command line of sonarix-server.
struct ServerOptions {
  /// Gives the TCP address to listen on (--listen ADDRESS[:PORT], --host, --bind); an address
  /// beyond loopback shares the service with the home network.
  std::string bindHost = "127.0.0.1";
  /// Gives the port to listen on (--port, or --listen's); 0 picks a free one. The default is the
  /// port of kSearchServerHost.
  int port = 0;
  /// Names the songs file to serve (--catalogue); when it is empty, the service serves the
  /// installed one, else the demo catalogue built in.
  std::string cataloguePath;
  /// Gives the host[:port] in the pages' links (--public-host); when it is empty, the links name
  /// kSearchServerHost's host and the port.
  std::string publicHost;
  /// Lists the folders of audio files (--music, repeatable).
  std::vector<std::string> musicFolders;
  /// Lists the folders of ChordPro songbooks (--songbook, repeatable).
  std::vector<std::string> songbookFolders;
  /// Names the library's index (--index); when it is empty, the index is defaultIndexFile().
  std::string indexPath;
  /// Lists the peers a shared listener answers besides the home ranges (--allow CIDR…).
  std::vector<AddressRange> allowedPeers;
  /// Gives the access key of a shared listener (key = …, in the configuration file only); when
  /// it is empty, the key file's is used, made at the first share.
  std::string accessKey;
  /// Gives the name the shared service is announced under (--name); empty: "Sonarix на HOST".
  std::string serviceName;
  /// Gives the seconds without a connection after which the service stops (--idle-exit); 0
  /// never; unset: 600 when systemd started it on its sockets, else never.
  std::optional<int> idleExitSeconds;
  /// Turns off the line per request (--quiet).
  bool quiet = false;
  /// Asks for the usage to be printed instead of serving (--help).
  bool help = false;

  bool operator==(const ServerOptions&) const = default;
};

/// Holds the options, or what is wrong with them.
struct ParsedServerOptions {
  std::optional<ServerOptions> options;
  std::string error;
};

/// Reads the arguments after the program name, "--name value" and "--name=value" forms, on top
/// of the base options (those of the configuration file): a value given replaces the base's,
/// and folders given replace all of the base's folders of both kinds.
ParsedServerOptions parseServerOptions(const std::vector<std::string_view>& args,
                                       const ServerOptions& base = {});

/// Reads the configuration file's text: "name = value" lines with the long options' names
/// ("music = ~/Music") and "#" comments; "~/" stands for the home folder given. The access key
/// ("key = …") stands only here, never on the command line, where other users would see it.
ParsedServerOptions parseServerConfig(std::string_view text, const std::filesystem::path& home);

/// Returns where the configuration file is: $XDG_CONFIG_HOME/sonarix-server/sonarix-server.conf,
/// else ~/.config/….
std::filesystem::path defaultConfigFile();

/// Returns where an installed service's songs file is, from the folder the program is in.
std::filesystem::path installedCataloguePath(const std::filesystem::path& programDir);

/// Returns the text that --help prints.
std::string serverUsage();

}  // namespace sonarix
