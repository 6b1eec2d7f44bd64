#include "ServerOptions.h"

#include <charconv>

#include "SearchService.h"
#include "SearchServer.h"

namespace sonarix {

ParsedServerOptions ParseServerOptions(const std::vector<std::string_view>& args) {
  ServerOptions options;
  options.port = PortOfHost(SearchServerHost);
  const auto fail = [](std::string message) { return ParsedServerOptions{std::nullopt, std::move(message)}; };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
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
    } else if (name == "--port" || name == "--host" || name == "--bind" || name == "--catalogue" ||
               name == "--public-host") {
      const std::optional<std::string_view> v = takeValue();
      if (!v || v->empty()) return fail(std::string(name) + " needs a value");
      if (name == "--port") {
        int port = -1;
        const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), port);
        if (error != std::errc{} || end != v->data() + v->size() || port < 0 || port > 65535)
          return fail("--port takes a number from 0 to 65535, not \"" + std::string(*v) + "\"");
        options.port = port;
      } else if (name == "--host" || name == "--bind") {
        options.bindHost = *v;
      } else if (name == "--catalogue") {
        options.cataloguePath = *v;
      } else {
        options.publicHost = *v;
      }
    } else {
      return fail("unknown argument \"" + std::string(args[i]) + "\"");
    }
  }
  return {options, {}};
}

std::filesystem::path InstalledCataloguePath(const std::filesystem::path& programDir) {
  return (programDir / SONARIX_INSTALLED_CATALOGUE).lexically_normal();
}

std::string ServerUsage() {
  return "Usage: sonarix-server [options]\n"
         "The Sonarix search service: /search.php, chord sheets and audio files.\n\n"
         "  --port N            port to listen on (default " + std::to_string(PortOfHost(SearchServerHost)) +
         ", 0: any free port)\n"
         "  --host, --bind ADDR address to listen on (default 127.0.0.1)\n"
         "  --catalogue FILE    songs file (ChordPro) to serve (default: the installed one,\n"
         "                      " SONARIX_INSTALLED_CATALOGUE " from the program's folder,\n"
         "                      else the built-in demo catalogue)\n"
         "  --public-host H[:P] host written into the pages' links (default: " +
         std::string(NameOfHost(SearchServerHost)) + " and the port)\n"
         "  --quiet             no line per request on standard error\n"
         "  --help              this text\n";
}

}  // namespace sonarix
