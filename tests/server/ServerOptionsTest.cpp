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
  options.port = portOfHost(SearchServerHost);
  return options;
}

TEST(ServerOptions, DefaultsListenOnLoopbackAtThePortOfTheBuildSetting) {
  const ParsedServerOptions parsed = parseServerOptions({});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->bindHost, "127.0.0.1");
  EXPECT_EQ(parsed.options->port, portOfHost(SearchServerHost));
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
      {"--port"},      {"--port", "70000"}, {"--port", "-1"}, {"--port", "80a"}, {"--port="},
      {"--catalogue"}, {"--verbose"},       {"8053"},         {"--host", ""},
  };
  for (const Args& args : cases) {
    const ParsedServerOptions parsed = parseServerOptions(args);
    EXPECT_FALSE(parsed.options) << args.front();
    EXPECT_FALSE(parsed.error.empty()) << args.front();
  }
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
