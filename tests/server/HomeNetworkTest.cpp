/*
 * Runs the real service inside a network of separate hosts and checks whom it answers, which key
 * it wants, which host its links name and how it is announced. SetUp builds the hosts; serve
 * writes a host's configuration, starts the service there and waits for its "listening on" line;
 * ask then sends one raw request from a chosen host. The service's output is kept and searched as
 * a log, and tests that judge the whole log stop the service first. Announcements are checked from
 * another host with avahi-browse. Where the system does not allow namespaces, the tests are
 * skipped.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestLibrary.h"
#include "Windows1251.h"
#include "support/RawHttp.h"
#include "support/homenet/HomeNetwork.h"
#include "support/homenet/HostProcess.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using homenet::Host;
using testing::ServerProcess;

// ask connects to this port whatever the configuration says, and the configurations below spell
// the number out, so they must change together.
constexpr int kPort = 8053;
// A key for the configuration, half as long as the 64 characters the service makes for itself.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// A home network of the test's own: alpha serves, beta is another computer at home, and the
// outsider has an address beyond the home ranges on the same wire (alpha has one there too).
class HomeNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp with the host pointers still null; the test body is then not run.
    if (!homenet::HomeNetwork::available())
      GTEST_SKIP() << "network and mount namespaces need root and a system that allows them";
    scratch_ = std::make_unique<testing::ScratchFolder>("home-network");
    network_ = std::make_unique<homenet::HomeNetwork>(scratch_->path() / "network");
    alpha_ = &network_->addHost("alpha", {"192.168.77.1/24", "203.0.113.1/24"});
    beta_ = &network_->addHost("beta", {"192.168.77.2/24"});
    outsider_ = &network_->addHost("outsider", {"203.0.113.2/24"});
  }

  // Starts the service on the host with the configuration file's text; its folders are the
  // host's own in the test's scratch folder.
  std::unique_ptr<ServerProcess> serve(const Host& host, const std::string& config,
                                       std::vector<std::string> args = {}) {
    // The folder goes by the host's name, so two services on one host share this file. The second
    // call writes it again, after the first service has begun to listen.
    const std::filesystem::path home = scratch_->path() / ("home-" + host.name());
    testing::writeText(home / ".config" / "sonarix-server" / "sonarix-server.conf", config);
    homenet::ProcessOptions options;
    options.host = &host;
    options.environment = {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"XDG_CACHE_HOME", (home / ".cache").string()}};
    // Values inherited from the caller would lead the service to the runtime folder and system bus
    // of the machine that runs the tests.
    options.unset = {"XDG_RUNTIME_DIR", "DBUS_SYSTEM_BUS_ADDRESS"};
    auto server = std::make_unique<ServerProcess>(std::move(args), SONARIX_SERVER_PATH, options);
    // Waiting for this line keeps a test from connecting before the port is open.
    const std::optional<std::string> start = server->lineWith("listening on");
    // ASSERT macros need a function that returns nothing, so a failed start is recorded here and
    // the process is still returned.
    EXPECT_TRUE(start) << "the service did not start on " << host.name();
    return server;
  }

  // Follows the folders serve sets up: XDG_CONFIG_HOME is the host's .config folder. A change
  // there has to be made here too.
  std::filesystem::path keyFile(const Host& host) const {
    return scratch_->path() / ("home-" + host.name()) / ".config" / "sonarix-server" / "key";
  }

  // Asks the service at address:port from the host, with the Host header and the header lines
  // given.
  static testing::RawResponse ask(const Host& from, const std::string& address,
                                  const std::string& host, const std::string& lines = {},
                                  const std::string& target = "/") {
    const int fd = from.connect(address, kPort);
    // A failed connection gives a default response instead of ending the test.
    if (fd < 0) return {};
    // The last line break ends the header, so each line passed in must bring its own CR LF, as
    // bearer does.
    return testing::rawExchangeOn(fd, "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                          "\r\nConnection: close\r\n" + lines + "\r\n");
  }

  // Looks through the lines seen so far and does not wait, so it suits text logged before the line
  // serve waited for, or a service that has ended.
  static bool logged(const ServerProcess& server, const std::string& text) {
    for (const std::string& line : server.seen())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  static std::string bearer(const std::string& key) {
    return "Authorization: Bearer " + key + "\r\n";
  }

  // Members are destroyed in reverse order, so the network goes before the scratch folder that its
  // own folder lies in.
  std::unique_ptr<testing::ScratchFolder> scratch_;
  std::unique_ptr<homenet::HomeNetwork> network_;
  // These point to hosts that network_ handed out by reference. The announcement test adds two
  // hosts later and still uses beta_, so the references must stay valid when hosts are added.
  Host* alpha_ = nullptr;
  Host* beta_ = nullptr;
  Host* outsider_ = nullptr;
};

TEST_F(HomeNetworkTest, ASharedServiceAnswersHomePeersWithTheKeyAndLinksToTheHostAsked) {
  // No key is configured, so the service has to make one and write it to the key file read below.
  auto server = serve(*alpha_, "listen = 0.0.0.0:8053\n");
  EXPECT_TRUE(logged(*server, "made the access key in " + keyFile(*alpha_).string()));
  struct stat info {};
  ASSERT_EQ(::stat(keyFile(*alpha_).c_str(), &info), 0);
  // The mask keeps the permission bits: the owner may read and write the key, and nobody else may
  // do either.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(keyFile(*alpha_));
  std::string key;
  std::getline(in, key);
  ASSERT_EQ(key.size(), 64u);

  const testing::RawResponse noKey = ask(*beta_, "192.168.77.1", "192.168.77.1:8053");
  EXPECT_EQ(noKey.status, 401);
  EXPECT_EQ(noKey.header("WWW-Authenticate"), "Bearer realm=\"Sonarix\"");
  EXPECT_NE(noKey.body.find(encodeWindows1251("Нужен ключ доступа к серверу поиска Sonarix.")),
            std::string::npos);
  // The right key with one character more must fail, and so must a wrong key of the right length,
  // so neither a matching start nor a matching length is enough.
  EXPECT_EQ(ask(*beta_, "192.168.77.1", "192.168.77.1:8053", bearer(key + "0")).status, 401);
  EXPECT_EQ(ask(*beta_, "192.168.77.1", "192.168.77.1:8053", bearer(std::string(64, '0'))).status,
            401);

  // The links of a page follow the Host asked when the service answers as it.
  const struct {
    // The address, "alpha.local" and "alpha" are names the service answers as, given with its own
    // port. An unknown name, or the right address with port 9999, still gets its page, but with
    // links to localhost.
    std::string host;
    std::string links;
  } hosts[] = {
      {"192.168.77.1:8053", "http://192.168.77.1:8053/"},
      {"alpha.local:8053", "http://alpha.local:8053/"},
      {"alpha:8053", "http://alpha:8053/"},
      {"elsewhere.example:8053", "http://localhost:8053/"},
      {"192.168.77.1:9999", "http://localhost:8053/"},
  };
  for (const auto& c : hosts) {
    const testing::RawResponse page =
        ask(*beta_, "192.168.77.1", c.host, bearer(key),
            "/search.php?searchtype=songname&words=" + encodeWindows1251("Калинка"));
    EXPECT_EQ(page.status, 200) << c.host;
    EXPECT_NE(page.body.find(c.links + "chords/"), std::string::npos) << c.host;
  }
  // The address on the outsider's wire is one the service answers as too, but not to it.
  const testing::RawResponse outside =
      ask(*outsider_, "203.0.113.1", "203.0.113.1:8053", bearer(key));
  // The key is the right one, so the refusal comes from the address asked from.
  EXPECT_EQ(outside.status, 403);
  EXPECT_NE(outside.body.find(encodeWindows1251("Сервер поиска Sonarix отвечает только")),
            std::string::npos);

  // The service is stopped first so that the search for the key also covers what it logs while
  // shutting down.
  server->sendSignal(SIGTERM);
  EXPECT_EQ(server->waitForExit(), 0);
  for (const std::string& line : server->seen())
    EXPECT_EQ(line.find(key), std::string::npos) << "the key is never logged: " << line;
}

TEST_F(HomeNetworkTest, AllowWidensTheRangesAndTheKeyOfTheConfigurationServes) {
  // The outsider's address is in the second of the two allowed ranges, so the whole list has to be
  // read.
  const struct {
    std::string config;
    int outsider;
  } cases[] = {
      {"listen = 0.0.0.0:8053\nkey = " + std::string(kKey) + "\n", 403},
      {"listen = 0.0.0.0:8053\nkey = " + std::string(kKey) +
           "\nallow = 198.51.100.0/24 203.0.113.0/24\n",
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto server = serve(*alpha_, c.config);
    // Beta is served in both cases although "allow" does not name its range: the setting adds to
    // the home ranges and does not replace them.
    EXPECT_EQ(ask(*beta_, "192.168.77.1", "alpha.local:8053", bearer(kKey)).status, 200);
    const testing::RawResponse outside =
        ask(*outsider_, "203.0.113.1", "203.0.113.1:8053", bearer(kKey));
    EXPECT_EQ(outside.status, c.outsider);
    if (c.outsider == 200) {
      EXPECT_NE(outside.body.find("http://203.0.113.1:8053/"), std::string::npos);
    }
    // Without a key the outsider gets 403 while out of range and 401 once allowed, which shows
    // that the range is judged before the key.
    EXPECT_EQ(ask(*outsider_, "203.0.113.1", "203.0.113.1:8053").status,
              c.outsider == 200 ? 401 : 403);
    // The scratch folder is new for this test, so a key file could only come from a service
    // started here.
    EXPECT_FALSE(std::filesystem::exists(keyFile(*alpha_))) << "the configuration's key serves";
    // The next case listens on the same port, so this service has to be gone before it starts.
    server->sendSignal(SIGTERM);
    EXPECT_EQ(server->waitForExit(), 0);
  }
}

// Reads avahi-browse's parsable form, where bytes of a name outside printable ASCII are \DDD.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Three digits after the backslash are one byte in decimal. "\208\154" becomes the bytes 0xD0
    // 0x9A, the UTF-8 form of "К".
    if (text[i] == '\\' && i + 3 < text.size() + 0 && std::isdigit(text[i + 1]) &&
        std::isdigit(text[i + 2]) && std::isdigit(text[i + 3])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
      // Passes the digits; the loop's own step takes the index past the last of them.
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      // A backslash before something else stands for that character. A lone backslash at the end
      // of the text has nothing after it and is copied as it is.
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// Lists the resolved _sonarix._tcp services beta sees: "name address port txt" each.
std::vector<std::string> browse(const Host& from) {
  // The flags resolve each service, print the parsable form and end once the known services are
  // listed. The program runs on the given host, so it reports what that host can see.
  const auto [status, output] = homenet::runProgram(
      {{"avahi-browse", "-rpt", "_sonarix._tcp"}, {}, {"DBUS_SYSTEM_BUS_ADDRESS"}, {}, &from}, 20s);
  std::vector<std::string> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // =;eth0;IPv4;NAME;_sonarix._tcp;local;HOST.local;ADDRESS;PORT;"TXT"
    if (!line.starts_with("=")) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ';');) fields.push_back(field);
    // The name is field 3, the address 7, the port 8 and the TXT record 9, so ten fields are
    // needed.
    if (fields.size() < 10) continue;
    // The name is unescaped after the split, so a semicolon written as an escape in it does not
    // make another field.
    found.push_back(unescaped(fields[3]) + " " + fields[7] + " " + fields[8] + " " + fields[9]);
  }
  return found;
}

::testing::AssertionResult sees(const Host& from, const std::string& service) {
  // A browse that starts as the records travel may end before it has them; a second one has.
  std::string seen;
  // Returns at the first browse that has the service. Otherwise the finds of all three attempts
  // are gathered for the message, where a service may be listed more than once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::vector<std::string> found = browse(from);
    if (std::find(found.begin(), found.end(), service) != found.end())
      return ::testing::AssertionSuccess();
    for (const std::string& one : found) seen += "\n  " + one;
  }
  return ::testing::AssertionFailure() << from.name() << " sees only:" << seen;
}

// Each computer that announces has one address, which its name resolves to.
TEST_F(HomeNetworkTest, ASharedServiceIsAnnouncedAndRenamedOnACollision) {
  Host& gamma = network_->addHost("gamma", {"192.168.77.3/24"});
  Host& delta = network_->addHost("delta", {"192.168.77.4/24"});
  // The daemon has to run on beta as well, since avahi-browse asks the one on its own host.
  for (Host* host : {beta_, &gamma, &delta}) host->startAvahi();
  const std::string key = "key = " + std::string(kKey) + "\n";
  auto gammaShare = serve(gamma, "listen = 192.168.77.3:8053\n" + key);
  ASSERT_TRUE(gammaShare->lineWith("announced on the network as «Sonarix на gamma»"));
  EXPECT_TRUE(sees(*beta_, "Sonarix на gamma 192.168.77.3 8053 \"path=/search.php\""));

  // The first service on gamma still runs, so this one takes port 8054 at the same address.
  auto kitchen = serve(gamma, "listen = 192.168.77.3:8054\nname = Кухня\n" + key);
  ASSERT_TRUE(kitchen->lineWith("announced on the network as «Кухня»"));
  // Delta asks for a name that is already taken on the network. It has to say which name it tries
  // next before it reports that name as announced.
  auto second = serve(delta, "listen = 192.168.77.4:8053\nname = Кухня\n" + key);
  ASSERT_TRUE(second->lineWith("announcing as «Кухня #2»"));
  ASSERT_TRUE(second->lineWith("announced on the network as «Кухня #2»"));
  // The service that had the name first keeps it; the later one carries the number.
  EXPECT_TRUE(sees(*beta_, "Кухня 192.168.77.3 8054 \"path=/search.php\""));
  EXPECT_TRUE(sees(*beta_, "Кухня #2 192.168.77.4 8053 \"path=/search.php\""));
  EXPECT_EQ(ask(*beta_, "192.168.77.4", "delta.local:8053", bearer(kKey)).status, 200);
}

// No host here starts the daemon. The service must answer all the same and mention avahi in
// exactly one line.
TEST_F(HomeNetworkTest, WithoutAvahiDaemonTheServiceSaysSoOnceAndServes) {
  auto server = serve(*alpha_, "listen = 192.168.77.1:8053\nkey = " + std::string(kKey) + "\n");
  EXPECT_EQ(ask(*beta_, "192.168.77.1", "192.168.77.1:8053", bearer(kKey)).status, 200);
  // The count is taken after the exit, so a repeated message during the run or the shutdown would
  // show.
  server->sendSignal(SIGTERM);
  EXPECT_EQ(server->waitForExit(), 0);
  int lines = 0;
  for (const std::string& line : server->seen())
    if (line.find("avahi") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace sonarix
