#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "SearchServer.h"
#include "SearchService.h"
#include "ServerOptions.h"

namespace sonarix {
namespace {

using Args = std::vector<std::string_view>;

ServerOptions defaults() {
  ServerOptions options;
  options.port = portOfHost(kSearchServerHost);
  return options;
}

TEST(ServerOptions, DefaultsListenOnLoopbackAtThePortOfTheBuildSetting) {
  const ParsedServerOptions parsed = parseServerOptions({});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->bindHost, "127.0.0.1");
  EXPECT_EQ(parsed.options->port, portOfHost(kSearchServerHost));
  EXPECT_TRUE(parsed.options->cataloguePath.empty());
  EXPECT_TRUE(parsed.options->publicHost.empty());
}

TEST(ServerOptions, ReadsEachFlagInBothForms) {
  const struct {
    Args args;
    void (*expect)(ServerOptions&);
  } cases[] = {
      {{"--port", "9000"}, [](ServerOptions& o) { o.port = 9000; }},
      {{"--port=0"}, [](ServerOptions& o) { o.port = 0; }},
      {{"--host", "0.0.0.0"}, [](ServerOptions& o) { o.bindHost = "0.0.0.0"; }},
      {{"--bind=::1"}, [](ServerOptions& o) { o.bindHost = "::1"; }},
      {{"--catalogue", "/tmp/songs.cho"},
       [](ServerOptions& o) { o.cataloguePath = "/tmp/songs.cho"; }},
      {{"--public-host=music.example:8080"},
       [](ServerOptions& o) { o.publicHost = "music.example:8080"; }},
      {{"--quiet"}, [](ServerOptions& o) { o.quiet = true; }},
      {{"--help"}, [](ServerOptions& o) { o.help = true; }},
      {{"--port", "1", "--port", "2"}, [](ServerOptions& o) { o.port = 2; }},
      {{"--listen", "0.0.0.0:9000"},
       [](ServerOptions& o) {
         o.bindHost = "0.0.0.0";
         o.port = 9000;
       }},
      {{"--listen=192.168.1.5"}, [](ServerOptions& o) { o.bindHost = "192.168.1.5"; }},
      {{"--listen", "[::]:8054"},
       [](ServerOptions& o) {
         o.bindHost = "::";
         o.port = 8054;
       }},
      {{"--listen", "fe80::1"}, [](ServerOptions& o) { o.bindHost = "fe80::1"; }},
      {{"--allow", "203.0.113.0/24 2001:db8::/32", "--allow=198.51.100.7"},
       [](ServerOptions& o) {
         o.allowedPeers = {*parseAddressRange("203.0.113.0/24"),
                           *parseAddressRange("2001:db8::/32"), *parseAddressRange("198.51.100.7")};
       }},
      {{"--name", "Sonarix на кухне"},
       [](ServerOptions& o) { o.serviceName = "Sonarix на кухне"; }},
      {{"--idle-exit=600"}, [](ServerOptions& o) { o.idleExitSeconds = 600; }},
      {{"--idle-exit", "0"}, [](ServerOptions& o) { o.idleExitSeconds = 0; }},
  };
  for (const auto& c : cases) {
    ServerOptions expected = defaults();
    c.expect(expected);
    const ParsedServerOptions parsed = parseServerOptions(c.args);
    ASSERT_TRUE(parsed.options) << c.args.front() << ": " << parsed.error;
    EXPECT_EQ(*parsed.options, expected) << c.args.front();
  }
}

TEST(ServerOptions, RefusesBadArguments) {
  const Args cases[] = {
      {"--port"},
      {"--port", "70000"},
      {"--port", "-1"},
      {"--port", "80a"},
      {"--port="},
      {"--catalogue"},
      {"--verbose"},
      {"8053"},
      {"--host", ""},
      {"--listen", "1.2.3.4:99999"},
      {"--listen", "1.2.3.4:x"},
      {"--listen", "[::1"},
      {"--listen", ":8053"},
      {"--allow", "10.0.0.0/33"},
      {"--allow", "home"},
      {"--idle-exit", "-1"},
      {"--idle-exit", "soon"},
      {"--name"},
      // The key never stands on the command line, where other users see it.
      {"--key", "secret"},
      {"--key=secret"},
  };
  for (const Args& args : cases) {
    const ParsedServerOptions parsed = parseServerOptions(args);
    EXPECT_FALSE(parsed.options) << args.front();
    EXPECT_FALSE(parsed.error.empty()) << args.front();
  }
}

TEST(ServerOptions, TheConfigurationFileTakesTheSharingNames) {
  const ParsedServerOptions parsed = parseServerConfig(
      "listen = 0.0.0.0:8053\nallow = 203.0.113.0/24\nkey = 0123abcd\nname = Sonarix на кухне\n"
      "idle-exit = 30\n",
      "/home/user");
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->bindHost, "0.0.0.0");
  EXPECT_EQ(parsed.options->port, 8053);
  EXPECT_EQ(parsed.options->allowedPeers,
            std::vector<AddressRange>{*parseAddressRange("203.0.113.0/24")});
  EXPECT_EQ(parsed.options->accessKey, "0123abcd");
  EXPECT_EQ(parsed.options->serviceName, "Sonarix на кухне");
  EXPECT_EQ(parsed.options->idleExitSeconds, 30);
  // The command line keeps the file's key.
  const ParsedServerOptions both = parseServerOptions({"--port", "9000"}, *parsed.options);
  ASSERT_TRUE(both.options) << both.error;
  EXPECT_EQ(both.options->accessKey, "0123abcd");
  EXPECT_EQ(both.options->port, 9000);
}

TEST(HostText, SplitsNameAndPort) {
  const struct {
    std::string_view host;
    std::string_view name;
    int port;
  } cases[] = {
      {"localhost:8053", "localhost", 8053},
      {"localhost", "localhost", 80},
      {"music.example:80", "music.example", 80},
      {"[::1]:9000", "[::1]", 9000},
      {"[::1]", "[::1]", 80},
      {"host:", "host", 80},
      {"host:99999", "host", 80},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameOfHost(c.host), c.name) << c.host;
    EXPECT_EQ(portOfHost(c.host), c.port) << c.host;
  }
}

}  // namespace
}  // namespace sonarix
