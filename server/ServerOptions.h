#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

/// The command line of sonarix-server.
struct ServerOptions {
  /// Address to listen on (--host, --bind).
  std::string bindHost = "127.0.0.1";
  /// Port to listen on (--port); 0 picks a free one. Default: the port of SearchServerHost.
  int port = 0;
  /// Songs file to serve (--catalogue); empty: the installed one, else the demo catalogue built in.
  std::string cataloguePath;
  /// Host[:port] in the pages' links (--public-host); empty: SearchServerHost's name and the port.
  std::string publicHost;
  /// Folders of audio files (--music, repeatable).
  std::vector<std::string> musicFolders;
  /// Folders of ChordPro songbooks (--songbook, repeatable).
  std::vector<std::string> songbookFolders;
  /// The index of the library (--index); empty: defaultIndexFile().
  std::string indexPath;
  /// No line per request (--quiet).
  bool quiet = false;
  /// Print the usage and stop (--help).
  bool help = false;

  bool operator==(const ServerOptions&) const = default;
};

/// The options, or what is wrong with them (the arguments after the program name).
struct ParsedServerOptions {
  std::optional<ServerOptions> options;
  std::string error;
};

/// Reads "--name value" and "--name=value" forms, on top of the base options (those of the
/// configuration file): a value given replaces the base's, and folders given replace all of
/// the base's folders of both kinds.
ParsedServerOptions parseServerOptions(const std::vector<std::string_view>& args, const ServerOptions& base = {});

/// Reads the configuration file's text: "name = value" lines with the long options' names
/// ("music = ~/Music"), "#" comments; "~/" is the home folder given.
ParsedServerOptions parseServerConfig(std::string_view text, const std::filesystem::path& home);

/// Where the configuration file is: $XDG_CONFIG_HOME/sonarix-server/sonarix-server.conf, else ~/.config/….
std::filesystem::path defaultConfigFile();

/// Where an installed service's songs file is, from the folder the program is in.
std::filesystem::path installedCataloguePath(const std::filesystem::path& programDir);

/// The text --help prints.
std::string serverUsage();

}  // namespace sonarix
