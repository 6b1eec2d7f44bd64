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

/// Reads "--name value" and "--name=value" forms.
ParsedServerOptions ParseServerOptions(const std::vector<std::string_view>& args);

/// Where an installed service's songs file is, from the folder the program is in.
std::filesystem::path InstalledCataloguePath(const std::filesystem::path& programDir);

/// The text --help prints.
std::string ServerUsage();

}  // namespace sonarix
