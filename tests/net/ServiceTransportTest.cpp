// The HTTP client's requests as they reach the program's own search service,
// run in the real fetch process: through the service's Unix socket with the
// URL as given, the access key sent to the service's origin and to no other, a
// 401 told as a refusal of the key, and a loopback server of another user of
// the computer sent not a single byte.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "e2e/harness/PrivateNetwork.h"
#include "support/LoopbackServer.h"
#include "support/OtherUsersListener.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::OtherUsersListener;
using test::ScriptedAnswer;
using Refusal = HttpClient::Refusal;
using Stage = HttpClient::Stage;

// Milliseconds for QTest::qWaitFor. Kept above the 10000 that makeClient gives the client, so that
// a run which times out can still tell its own ending before the wait gives up.
constexpr int kEndingWaitMs = 30000;
// The service's address as the program asks it; through the socket no name is looked up.
const std::string kServiceUrl = "http://localhost:8053";
// The Host line expected of requests through the socket. It has to stay the host and port of
// kServiceUrl: the socket changes the way to the service, not what the request says.
const std::string kServiceHost = "localhost:8053";
const QByteArray kKey = "3f9a0c6d1e7b4a2f8c5d0e9b7a6f1c3d";

// Copies the bytes unchanged. A detour through QString would decode them as UTF-8 and spoil the
// raw bytes above 0x7F in the first row of the socket test.
QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

std::string fromQt(const QString& text) {
  return text.toStdString();
}

// A client whose requests run in the fetch process built beside the program.
std::unique_ptr<HttpClient> makeClient() {
  auto client = std::make_unique<HttpClient>(QStringLiteral(SONARIX_TEST_FETCH_PROGRAM));
  client->setTimeout(10000);
  return client;
}

// How one run of a client ended.
struct Ending {
  // One of the names in getAndWait's table, which differ from the Qt signals' names: errorOccurred
  // is "Error", hostNotFound is "InvalidHost".
  std::string signal;  // empty: none came in time
  Refusal refusal = Refusal::None;
  Stage stage = Stage::Answer;
  std::string body;
  std::string why;
};

// Gets url and waits for the run's ending, which must be the only one.
Ending getAndWait(HttpClient& client, const std::string& url) {
  std::vector<std::string> endings;
  // Owns the connections made below. It is destroyed before endings and with it the connections
  // go, so a client used for several runs does not write into the vector of an earlier call.
  QObject context;
  // The five signals that can end a run. An ending signal missing from this table would look like
  // a run that never ended.
  const std::pair<void (HttpClient::*)(), const char*> signals[] = {
      {&HttpClient::succeeded, "Success"},
      {&HttpClient::failed, "Failure"},
      {&HttpClient::connectionFailed, "ConnectionFailed"},
      {&HttpClient::hostNotFound, "InvalidHost"},
      {&HttpClient::errorOccurred, "Error"}};
  // The init-capture copies the pointer to the name, because the lambda outlives this pass of the
  // loop and its bindings.
  for (const auto& [signal, name] : signals)
    QObject::connect(&client, signal, &context,
                     [&endings, name = name] { endings.push_back(name); });
  client.get(bytes(url));
  // On a timeout the default Ending goes back. Its empty signal equals none of the names the tests
  // expect, so the caller's comparison fails there.
  if (!QTest::qWaitFor([&] { return !endings.empty(); }, kEndingWaitMs)) return {};
  QTest::qWait(50);  // a second ending would come by now
  EXPECT_EQ(endings.size(), 1u) << "more than one ending";
  // Refusal, stage, body and error text are read from the client now, since they belong to its
  // last run and the next get starts another.
  return {endings.front(), client.lastRefusal(), client.lastStage(), client.body().toStdString(),
          fromQt(client.lastError())};
}

// One request a server received, as the rows expect it.
struct Seen {
  // Path and query exactly as they stand in the request line, so a changed escaping shows as a
  // mismatch.
  std::string target;
  bool keyed = false;        // with the key's Authorization line
  bool toLocalhost = false;  // its Host line names localhost in place of 127.0.0.1
};

// Checks that a server received exactly the expected requests, in their order. The host parameter
// is the host and port the server is asked by, and its first colon must be the one before the
// port.
void expectRequests(const LoopbackServer& server, const std::vector<Seen>& expected,
                    const std::string& host, const char* which) {
  const auto requests = server.requests();
  // Ends this function on a mismatch, which keeps the loop from indexing past the end of expected.
  // The calling test goes on.
  ASSERT_EQ(requests.size(), expected.size()) << which;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(std::string(which) + " request " + std::to_string(i));
    EXPECT_EQ(requests[i].line, "GET " + expected[i].target + " HTTP/1.0");
    EXPECT_EQ(requests[i].header("Host"),
              expected[i].toLocalhost ? "localhost" + host.substr(host.find(':')) : host);
    // A request without the key must have no value here at all, so the key is checked for being
    // absent as well as for being right.
    EXPECT_EQ(requests[i].header("Authorization"),
              expected[i].keyed ? "Bearer " + kKey.toStdString() : std::string());
  }
}

// The service on a Unix socket of its own, and a site on TCP beside it.
struct SocketSites {
  // The members depend on their order of declaration: the directory has to exist before the path
  // in it is formed, and the path before the service listens there. Destruction runs the other
  // way, with the client gone before the servers and the directory removed last.
  SocketSites() : socketPath(dir.filePath(QStringLiteral("search.sock"))) {}
  QTemporaryDir dir;
  QString socketPath;
  LoopbackServer service{LoopbackServer::UnixSocket{fromQt(socketPath)}};
  LoopbackServer other;
  std::unique_ptr<HttpClient> owned = makeClient();
  HttpClient& client = *owned;
};

struct SocketCase {
  const char* name;
  // Scripts the servers and may change the client too. It runs after the test's common setup, so
  // what a row sets on the client wins.
  std::function<std::string(SocketSites&)> arrange;  // the URL to get
  std::string signal;
  std::string body;
  std::vector<Seen> service;  // what the service's socket received
  std::vector<Seen> other;    // what the site on TCP received
};

TEST(ServiceTransport, TheServiceIsReachedThroughItsSocketWithTheUrlAsGiven) {
  const SocketCase cases[] = {
      {"a search",
       [](SocketSites& s) {
         // The answer is scripted for the path alone, while the request carries a query. The
         // query's bytes above 0x7F are expected at the service as they are, not percent-encoded.
         s.service.answer("/search.php", ScriptedAnswer::ok("found"));
         return kServiceUrl + "/search.php?searchtype=words&words=\xCA\xE8\xED\xEE";
       },
       "Success",
       "found",
       {{"/search.php?searchtype=words&words=\xCA\xE8\xED\xEE"}},
       {}},
      {"a redirection within the service",
       [](SocketSites& s) {
         s.service.answer("/old", ScriptedAnswer::redirect(302, "/new"));
         s.service.answer("/new", ScriptedAnswer::status(200, "moved"));
         return kServiceUrl + "/old";
       },
       "Success",
       "moved",
       {{"/old"}, {"/new"}},
       {}},
      {"a redirection to the service by its whole address",
       [](SocketSites& s) {
         // The Location is absolute here, yet it names the service's own origin, so the second
         // request must arrive at the socket as well. Sent over TCP, it would be missing from the
         // service's list.
         s.service.answer("/old", ScriptedAnswer::redirect(301, kServiceUrl + "/new"));
         s.service.answer("/new", ScriptedAnswer::status(200, "moved"));
         return kServiceUrl + "/old";
       },
       "Success",
       "moved",
       {{"/old"}, {"/new"}},
       {}},
      {"a redirection to another origin goes over TCP",
       [](SocketSites& s) {
         // This address has another origin than kServiceUrl, so the socket no longer applies and
         // the site on TCP must see the request with its own Host line.
         s.service.answer("/old", ScriptedAnswer::redirect(302, s.other.url("/away")));
         s.other.answer("/away", ScriptedAnswer::status(200, "away"));
         return kServiceUrl + "/old";
       },
       "Success",
       "away",
       {{"/old"}},
       {{"/away"}}},
      {"the proxy stands aside for the socket",
       [](SocketSites& s) {
         // The other site's port stands in as the proxy. A request sent by way of the proxy would
         // turn up in that site's list, which this row expects to be empty.
         s.client.setProxy(QStringLiteral("127.0.0.1"));
         s.client.setProxyPort(s.other.port());
         s.service.answer("/search.php", ScriptedAnswer::status(200, "direct"));
         return kServiceUrl + "/search.php?words=x";
       },
       "Success",
       "direct",
       {{"/search.php?words=x"}},
       {}},
      {"no socket at the path",
       [](SocketSites& s) {
         // Replaces the socket path set before arrange with one where nothing listens. The run
         // must then end at the connection stage with no refusal told.
         s.client.setServiceSocket(s.dir.filePath(QStringLiteral("none.sock")));
         return kServiceUrl + "/search.php";
       },
       "ConnectionFailed",
       "",
       {},
       {}},
  };
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh servers and a fresh client for each row, so neither recorded requests nor settings
    // such as the proxy carry over.
    SocketSites sites;
    sites.client.setServiceSocket(sites.socketPath);
    const std::string url = c.arrange(sites);
    const Ending ending = getAndWait(sites.client, url);
    EXPECT_EQ(ending.signal, c.signal) << ending.why;
    EXPECT_EQ(ending.body, c.body);
    if (c.signal == "ConnectionFailed") {
      EXPECT_EQ(int(ending.stage), int(Stage::Connection));
      EXPECT_EQ(int(ending.refusal), int(Refusal::None));
    }
    expectRequests(sites.service, c.service, kServiceHost, "service");
    expectRequests(sites.other, c.other, sites.other.authority(), "other site");
  }
}

// The service and another site, both on TCP, and the client with the key.
struct KeySites {
  // Two servers on loopback, told apart by their ports, which is enough to make them different
  // origins.
  LoopbackServer service;
  LoopbackServer other;
  std::unique_ptr<HttpClient> owned = makeClient();
  HttpClient& client = *owned;
};

struct KeyCase {
  const char* name;
  std::function<std::string(KeySites&)> arrange;  // the URL to get
  std::string signal;
  std::vector<Seen> service;
  std::vector<Seen> other;
};

TEST(ServiceTransport, TheKeyGoesToTheServicesOriginAndNoOther) {
  const KeyCase cases[] = {
      {"a search",
       [](KeySites& s) {
         s.service.answer("/search.php", ScriptedAnswer::status(200, "found"));
         return s.service.url("/search.php?words=x");
       },
       "Success",
       {{"/search.php?words=x", true}},
       {}},
      {"a redirection within the service",
       [](KeySites& s) {
         s.service.answer("/a", ScriptedAnswer::redirect(302, "/b"));
         s.service.answer("/b", ScriptedAnswer::status(200, "b"));
         return s.service.url("/a");
       },
       "Success",
       {{"/a", true}, {"/b", true}},
       {}},
      {"a redirection to another host's port",
       [](KeySites& s) {
         // The request to the other server must still be made and succeed; it just goes without
         // the key.
         s.service.answer("/a", ScriptedAnswer::redirect(302, s.other.url("/b")));
         s.other.answer("/b", ScriptedAnswer::status(200, "b"));
         return s.service.url("/a");
       },
       "Success",
       {{"/a", true}},
       {{"/b", false}}},
      {"a redirection to the same server by another name",
       [](KeySites& s) {
         // The same server and port, but named localhost instead of 127.0.0.1. Origins are
         // compared by the host as written, not by the address it leads to, so the second request
         // carries no key.
         s.service.answer("/a",
                          ScriptedAnswer::redirect(
                              302, "http://localhost:" + std::to_string(s.service.port()) + "/b"));
         s.service.answer("/b", ScriptedAnswer::status(200, "b"));
         return s.service.url("/a");
       },
       "Success",
       {{"/a", true}, {"/b", false, true}},
       {}},
      {"a redirection back to the service",
       [](KeySites& s) {
         // Three requests: keyed to the service, without the key to the other site, keyed again on
         // return. The key is decided per request, so leaving the origin does not drop it for the
         // rest of the run.
         s.service.answer("/a", ScriptedAnswer::redirect(302, s.other.url("/b")));
         s.other.answer("/b", ScriptedAnswer::redirect(302, s.service.url("/c")));
         s.service.answer("/c", ScriptedAnswer::status(200, "c"));
         return s.service.url("/a");
       },
       "Success",
       {{"/a", true}, {"/c", true}},
       {{"/b", false}}},
      {"no key",
       [](KeySites& s) {
         // An empty key replaces the one set by the loop and means no Authorization line, rather
         // than one with an empty value.
         s.client.setServiceKey({});
         s.service.answer("/a", ScriptedAnswer::status(200, "a"));
         return s.service.url("/a");
       },
       "Success",
       {{"/a", false}},
       {}},
      {"a key that would end its header line",
       [](KeySites& s) {
         // Put into the header as it is, this key would end the Authorization line and begin a
         // header of its own, X-Added. The client must refuse it whole, so no answer is scripted
         // and both request lists stay empty.
         s.client.setServiceKey("key\r\nX-Added: 1");
         return s.service.url("/a");
       },
       "Error",
       {},
       {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeySites sites;
    // No address of the service is given to the client: the origin of the URL passed to get counts
    // as the service's. This must precede arrange, where two rows set another key.
    sites.client.setServiceKey(kKey);
    const std::string url = c.arrange(sites);
    const Ending ending = getAndWait(sites.client, url);
    EXPECT_EQ(ending.signal, c.signal) << ending.why;
    // A key refused by the client ends the run before any connection is made.
    if (c.signal == "Error") {
      EXPECT_EQ(int(ending.stage), int(Stage::Connection));
    }
    expectRequests(sites.service, c.service, sites.service.authority(), "service");
    expectRequests(sites.other, c.other, sites.other.authority(), "other site");
  }
}

// Socket and key together: the key travels over the socket, and a redirection that leaves for TCP
// leaves the key behind.
TEST(ServiceTransport, TheKeyGoesThroughTheServicesSocketToo) {
  SocketSites sites;
  sites.client.setServiceSocket(sites.socketPath);
  sites.client.setServiceKey(kKey);
  sites.service.answer("/a", ScriptedAnswer::redirect(302, sites.other.url("/b")));
  sites.other.answer("/b", ScriptedAnswer::status(200, "b"));
  EXPECT_EQ(getAndWait(sites.client, kServiceUrl + "/a").signal, "Success");
  expectRequests(sites.service, {{"/a", true}}, kServiceHost, "service");
  expectRequests(sites.other, {{"/b", false}}, sites.other.authority(), "other site");
}

TEST(ServiceTransport, A401AnswerIsARefusalOfTheKeyAndNoOtherStatusIs) {
  const struct {
    const char* name;
    int status;
    bool keyed;
    Refusal refusal;
  } cases[] = {
      {"401 to a key", 401, true, Refusal::KeyRefused},
      {"401 without a key", 401, false, Refusal::KeyRefused},
      {"403", 403, true, Refusal::None},
      {"404", 404, true, Refusal::None},
      {"200", 200, true, Refusal::None},
  };
  // Server and client are shared by all rows, so the 403 row, coming after the 401 rows, also
  // shows that an earlier refusal is not carried over.
  LoopbackServer service;
  const auto client = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty key matters for the second row, as the client still holds the key of the row
    // before.
    client->setServiceKey(c.keyed ? kKey : QByteArray());
    const std::string path = "/" + std::to_string(c.status);
    // The challenge header goes out with every status, 200 included, so it is the status 401 and
    // not the header that makes a refusal. For 401 the path is "/401" and the body "page /401".
    service.answer(path, ScriptedAnswer::status(c.status, "page " + path,
                                                {"WWW-Authenticate: Bearer realm=\"Sonarix\""}));
    const Ending ending = getAndWait(*client, service.url(path));
    EXPECT_EQ(ending.signal, c.status < 400 ? "Success" : "Failure") << ending.why;
    EXPECT_EQ(int(ending.refusal), int(c.refusal));
    EXPECT_EQ(ending.body, "page " + path) << "the answer's page is kept as for any failure";
  }
  // A refusal is the last run's only.
  const Ending refused = getAndWait(*client, service.url("/401"));
  EXPECT_EQ(int(refused.refusal), int(Refusal::KeyRefused));
  // No event loop runs between get and the check, so the refusal must be cleared by get itself and
  // not by the arrival of the new answer.
  client->get(bytes(service.url("/200")));
  EXPECT_EQ(int(client->lastRefusal()), int(Refusal::None)) << "kept into the next run";
  // Ends the run just started, whose answer this test does not wait for.
  client->abort();
}

// A listener of another user on a loopback address of a network of the test's
// own, in place of the service.
class AnotherUsersServer : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. A false result does not stop the tests; it only
  // adds a note to the message when a listener cannot be started.
  static void SetUpTestSuite() { privateNetwork_ = e2e::enterPrivateNetwork(); }

  void SetUp() override {
    // A skip in SetUp keeps the test's body from running.
    if (!OtherUsersListener::possible())
      GTEST_SKIP() << "starting a listener as another user takes root";
  }

  static inline bool privateNetwork_ = false;
};

TEST_F(AnotherUsersServer, IsSentNotASingleByteAndTheRunSaysWhy) {
  // The address is what the listener binds to and the host is how a URL writes it: "::1" needs
  // brackets there, "[::1]", to set it apart from the port.
  const struct {
    const char* name;
    std::string address;
    std::string host;  // in the URL
    bool throughARedirection;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", false},
      {"another address of 127.0.0.0/8", "127.0.0.2", "127.0.0.2", false},
      {"::1", "::1", "[::1]", false},
      {"reached by the service's redirection", "127.0.0.1", "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the try block so that the listener lives through the checks below.
    std::unique_ptr<OtherUsersListener> squatter;
    try {
      // Asks for port 0 and reads the port actually taken back from the listener for the URL.
      squatter = std::make_unique<OtherUsersListener>(SONARIX_TEST_LISTENER_PROGRAM, c.address, 0);
    } catch (const std::exception& error) {
      // FAIL returns from the whole test, so the rows after this one are not run.
      FAIL() << error.what() << (privateNetwork_ ? "" : " (in the machine's network)");
    }
    const std::string squatted =
        "http://" + c.host + ":" + std::to_string(squatter->port()) + "/search.php";
    // Takes part in the last row alone, where the run starts at our own server and is redirected
    // to the listener. In the others it must receive nothing.
    LoopbackServer ours;
    ours.answer("/search.php", ScriptedAnswer::redirect(302, squatted));
    const auto client = makeClient();
    // In the direct rows the listener stands at the service's own origin, where the key would
    // normally be sent, so the zero bytes below cover the key as well.
    client->setServiceKey(kKey);
    const Ending ending =
        getAndWait(*client, c.throughARedirection ? ours.url("/search.php") : squatted);
    EXPECT_EQ(ending.signal, "ConnectionFailed") << ending.why;
    EXPECT_EQ(int(ending.refusal), int(Refusal::AnotherUsersServer));
    EXPECT_EQ(int(ending.stage), int(Stage::Connection));
    EXPECT_NE(ending.why.find("another user"), std::string::npos) << ending.why;
    // Zero is the byte count of a connection that did arrive. With no connection the result would
    // be nullopt, which is not equal to 0, so this also shows that the client connected and then
    // sent nothing.
    EXPECT_EQ(squatter->nextConnection(10s), 0) << "the listener of another user received bytes";
    // In the redirected row the first request is answered normally, which shows that the owner of
    // the server is checked again after a redirection.
    EXPECT_EQ(ours.requestCount(), c.throughARedirection ? 1u : 0u);
  }
}

// The counterpart of the test above: the refusal must depend on who owns the listener on the port
// asked for, not on another user having one at the same address.
TEST_F(AnotherUsersServer, DoesNotStandInTheWayOfOurOwnServer) {
  // Beside another user's listener, on another port of the same address.
  OtherUsersListener squatter(SONARIX_TEST_LISTENER_PROGRAM, "127.0.0.1", 0);
  LoopbackServer ours;
  ours.answer("/search.php", ScriptedAnswer::ok("ours"));
  const auto client = makeClient();
  const Ending ending = getAndWait(*client, ours.url("/search.php"));
  EXPECT_EQ(ending.signal, "Success") << ending.why;
  EXPECT_EQ(ending.body, "ours");
  EXPECT_EQ(int(ending.refusal), int(Refusal::None));
  // Here nullopt is wanted, not 0: the listener must not even have been connected to.
  EXPECT_EQ(squatter.nextConnection(200ms), std::nullopt);
}

}  // namespace
}  // namespace sonarix
