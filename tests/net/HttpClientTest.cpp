/*
 * Runs HttpClient against servers and ports on the loopback interface and checks which signals it
 * emits, in what order, and what state it is left in. A table of cases feeds one parameterized
 * test: a row arranges a Fixture and returns a URL, the test starts the request, a SignalLog
 * records the signals while an event loop runs, and the log, the client and the server's received
 * requests are compared with the row. Separate tests cover what a row cannot express: requests in
 * succession, calls from inside handlers, abort, destruction and buffer growth.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "HttpClient.h"
#include "support/ClosedPort.h"
#include "support/FullBacklogPort.h"
#include "support/LoopbackServer.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::FullBacklogPort;
using test::LoopbackServer;
using test::ScriptedAnswer;

// Negative, so it cannot equal a real count. It must not reach events(), where the conversion to
// size_t would turn it into an enormous vector size.
constexpr int kAnyPackets = -1;
constexpr int kShortTimeOut = 400;     // for the cases that must time out
constexpr int kLongTimeOut = 10000;    // for every other case
constexpr int kLookupTimeOut = 40000;  // for the rows that need a failing name lookup
// Has to stay above the largest client time-out in use (40000), so that a stuck request is ended
// by the client itself before the test stops waiting.
constexpr int kEndingWaitMs = 60000;

// Answers are registered under "/search.php" alone, while the request targets compared later
// include the whole query.
const std::string kSearchPath = "/search.php?searchtype=songname&searchwhat=mp3&words=abc";

// "Ночь++улица" in Windows-1251, as the query composer puts it into the URL.
const std::string kRawQuery = "\xCD\xEE\xF7\xFC++\xF3\xEB\xE8\xF6\xE0";

// The letters depend on the position, so a lost or swapped block shows up in a comparison. With
// blocks of 100 bytes, for instance, neighbours start 22 letters apart (100 % 26).
std::string page(size_t size) {
  std::string page;
  for (size_t i = 0; i < size; ++i) page += char('a' + i % 26);
  return page;
}

// The .invalid rows need a resolver that says "no such name" (some resolvers
// answer every name). It usually answers at once; when it is slow the rows
// wait for it under a longer time-out rather than skip.
bool invalidNamesFail() {
  // The static keeps the result for the whole process, so a slow resolver is waited for once here
  // and not again for each row that asks.
  static const bool kFail = [] {
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("sonarix-test.invalid", "80", nullptr, &found);
    if (found) ::freeaddrinfo(found);
    // Any non-zero code counts as a failing lookup, a temporary resolver failure included.
    return rc != 0;
  }();
  return kFail;
}

// A snapshot by value, so it can be taken inside a signal handler and examined after the client
// has moved on.
struct Idleness {
  bool running;
  int notifiers;
  int activeTimers;
};

Idleness idlenessOf(const HttpClient& client) {
  int active = 0;
  // findChildren searches the whole object tree below the client, but sees just those timers and
  // notifiers that have the client as an ancestor. A stopped timer may remain; a notifier counts
  // even when it is disabled.
  for (const QTimer* timer : client.findChildren<QTimer*>())
    if (timer->isActive()) ++active;
  return {client.isRunning(), int(client.findChildren<QSocketNotifier*>().size()), active};
}

void expectIdle(const Idleness& idleness, const char* when) {
  EXPECT_FALSE(idleness.running) << when;
  EXPECT_EQ(idleness.notifiers, 0) << when << ": socket notifiers still alive";
  EXPECT_EQ(idleness.activeTimers, 0) << when << ": timers still armed";
}

// Every signal of one client, in order, and the client's state at each ending.
class SignalLog {
 public:
  // Qt calls slots in the order they were connected. Handlers a test connects after building the
  // log therefore run when the event is already recorded. The lambdas capture this without a
  // context object, so the log must stay alive for as long as the client can still emit.
  explicit SignalLog(HttpClient& client) : client_(client) {
    QObject::connect(&client, &HttpClient::bytesReceived, [this] { events.push_back("Packet"); });
    ending(&HttpClient::succeeded, "Success");
    ending(&HttpClient::failed, "Failure");
    ending(&HttpClient::connectionFailed, "ConnectionFailed");
    ending(&HttpClient::hostNotFound, "InvalidHost");
    ending(&HttpClient::errorOccurred, "Error");
  }

  // Runs the event loop until `count` endings have come, for at most the bound.
  bool waitForEndings(int count = 1, int milliseconds = kEndingWaitMs) {
    // The count is the total since the log was built, not the number of new endings. An ending
    // that came before the call is thus not missed, and a second wait has to ask for 2.
    if (endings < count) {
      QEventLoop loop;
      loop_ = &loop;
      wanted_ = count;
      // The loop is the timer's context object, so a timer still pending when the loop goes out of
      // scope is dropped instead of firing into a dead object.
      QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
      loop.exec();
      // The loop is about to be destroyed; a later ending must not find a pointer to it.
      loop_ = nullptr;
    }
    return endings >= count;
  }

  // Joins the events with blanks for failure messages, for example "Packet Packet Success".
  std::string text() const {
    std::string text;
    for (const auto& event : events) text += (text.empty() ? "" : " ") + event;
    return text;
  }

  // Public so that tests can add marks of their own between the signals, as the nested event loop
  // test does.
  std::vector<std::string> events;
  int endings = 0;
  // One entry per ending, taken while the signal is being emitted, which is where a handler would
  // start the next request.
  std::vector<Idleness> atEndings;

 private:
  // Connects one ending signal. The name is kept as a bare pointer, so it has to outlive the
  // connection; string literals do.
  void ending(void (HttpClient::*signal)(), const char* name) {
    QObject::connect(&client_, signal, [this, name] {
      events.push_back(name);
      ++endings;
      atEndings.push_back(idlenessOf(client_));
      // quit() comes last, when the event and the snapshot are stored. It merely marks the loop to
      // stop: exec() returns after the remaining handlers of this signal have finished.
      if (loop_ && endings >= wanted_) loop_->quit();
    });
  }

  HttpClient& client_;
  // Set just while waitForEndings() is inside exec(); endings that arrive at other times are
  // recorded without stopping anything.
  QEventLoop* loop_ = nullptr;
  int wanted_ = 1;
};

// Builds the exact log expected of a run: events(2, "Success") gives Packet, Packet, Success. The
// packet count must not be negative.
std::vector<std::string> events(int packets, const std::string& ending) {
  std::vector<std::string> events(size_t(packets), "Packet");
  events.push_back(ending);
  return events;
}

// Lets queued events run, so that a stray signal after the ending shows up.
void settle() {
  QTest::qWait(50);
}

// Copies byte for byte with no text decoding, which the Windows-1251 queries depend on: they are
// not valid UTF-8 and would not survive a trip through QString::fromStdString.
QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

// A client whose requests run in the fetch process built beside the program.
std::unique_ptr<HttpClient> makeClient() {
  return std::make_unique<HttpClient>(QStringLiteral(SONARIX_TEST_FETCH_PROGRAM));
}

// The order of the members matters. The client reference is initialised from owned and must follow
// it, and since destruction runs backwards, the client goes away before the server it may still be
// connected to.
struct Fixture {
  Fixture() : owned(makeClient()) {}
  LoopbackServer server;
  std::unique_ptr<HttpClient> owned;
  HttpClient& client = *owned;
  ClosedPort closedPort;
  FullBacklogPort fullBacklogPort;
};

// The last two members have defaults so that rows can leave them out. A row that sets
// needsFailingLookup must spell out the empty targets and host before it, because the initialisers
// go by position.
struct OutcomeCase {
  // Serves as the gtest name and as the key in stageOf(), so it must be unique and consist of
  // letters, digits and underscores.
  const char* name;
  std::function<std::string(Fixture&)> arrange;  // returns the URL to get
  std::string ending;
  int packets;                       // kAnyPackets: not counted
  // No value means the body is not compared, whereas an empty string demands that the body be
  // empty.
  std::optional<std::string> body;   // body() after the ending
  // An empty list is a check as well: the server must have received no request at all.
  std::vector<std::string> targets;  // request targets the server received, in order
  std::string host = {};             // their Host line; empty: the server's authority
  bool needsFailingLookup = false;
};

// Sets up the chain /r0 to /r1 and so on up to /r10 to /r11, where /r11 answers 200. Starting at 1
// takes ten redirects and lands, with 11 packets counting the final answer. Starting at 0 would
// need an eleventh, so the run ends in an error after /r10 and /r11 is not requested.
std::string redirects(Fixture& f, int from) {
  for (int i = 0; i <= 10; ++i)
    f.server.answer("/r" + std::to_string(i),
                    ScriptedAnswer::redirect(302, "/r" + std::to_string(i + 1)));
  f.server.answer("/r11", ScriptedAnswer::status(200, "landed"));
  return f.server.url("/r" + std::to_string(from));
}

// Both ends are included: (1, 11) yields the eleven targets /r1 to /r11.
std::vector<std::string> redirectTargets(int from, int to) {
  std::vector<std::string> targets;
  for (int i = from; i <= to; ++i) targets.push_back("/r" + std::to_string(i));
  return targets;
}

// The loopback server as the proxy of a search on a name nobody can look up.
const std::string kProxiedTarget = "http://sonarix-test.invalid" + kSearchPath;

// Returns the absolute URL that serves twice, as the URL to get and as the request target expected
// at the proxy. The caller still has to register an answer for its path.
std::string throughProxy(Fixture& f) {
  f.client.setProxy(QStringLiteral("127.0.0.1"));
  f.client.setProxyPort(f.server.port());
  return kProxiedTarget;
}

const std::vector<OutcomeCase>& outcomeCases() {
  // Built on the first call and kept, since the function returns a reference. The initialisers
  // follow the order of OutcomeCase: name, arrange, ending, packets, body, targets, then the
  // optional host and lookup flag.
  static const std::vector<OutcomeCase> kCases = {
      {"Ok200InOneBlock",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer::ok(page(3000)));
         return f.server.url(kSearchPath);
       },
       "Success",
       1,
       page(3000),
       {kSearchPath}},
      {"Ok200InFortyBlocks",
       [](Fixture& f) {
         // Each further block leaves the server only after the previous one was reported.
         f.server.answer("/search.php", ScriptedAnswer::okInLockstep(page(4000), 40));
         // One release per reported block keeps 40 blocks of 100 bytes from merging on the way,
         // which makes the exact count of 40 packets possible.
         QObject::connect(&f.client, &HttpClient::bytesReceived, [&f] { f.server.release(); });
         return f.server.url(kSearchPath);
       },
       "Success",
       40,
       page(4000),
       {kSearchPath}},
      {"Ok200InBlocksWithPauses",
       [](Fixture& f) {
         // Blocks may still be joined when they are read, so the row leaves the count open and
         // compares the assembled body.
         f.server.answer("/search.php", ScriptedAnswer::ok(page(5000), 10, 20));
         return f.server.url(kSearchPath);
       },
       "Success",
       kAnyPackets,
       page(5000),
       {kSearchPath}},
      {"Status298IsSuccess",
       [](Fixture& f) {
         // The upper edge of success: 298 still succeeds, and the Status299 row shows that the
         // next number ends in an error.
         f.server.answer("/a", ScriptedAnswer::status(298, "odd"));
         return f.server.url("/a");
       },
       "Success",
       1,
       "odd",
       {"/a"}},
      {"Redirect302Then200",
       [](Fixture& f) {
         // The redirect's own body is reported too, hence two packets for two answers. body()
         // holds the final answer alone, without the redirect's text in front.
         f.server.answer("/old", ScriptedAnswer::redirect(302, "/new?x=1"));
         f.server.answer("/new", ScriptedAnswer::status(200, "moved here"));
         return f.server.url("/old");
       },
       "Success",
       2,
       "moved here",
       {"/old", "/new?x=1"}},
      {"Redirect301ToAbsoluteUrl",
       [](Fixture& f) {
         f.server.answer("/old", ScriptedAnswer::redirect(301, f.server.url("/new")));
         f.server.answer("/new", ScriptedAnswer::status(200, "absolute"));
         return f.server.url("/old");
       },
       "Success",
       2,
       "absolute",
       {"/old", "/new"}},
      {"Redirect300ToRelativeLocation",
       [](Fixture& f) {
         // A 300 that carries a Location is followed like a 301 or 302. "next" replaces the last
         // path segment of /dir/page and becomes /dir/next.
         f.server.answer("/dir/page", ScriptedAnswer::redirect(300, "next"));
         f.server.answer("/dir/next", ScriptedAnswer::status(200, "relative"));
         return f.server.url("/dir/page");
       },
       "Success",
       2,
       "relative",
       {"/dir/page", "/dir/next"}},
      // A Location is resolved the standard way: dot segments folded, bytes
      // above 0x7F percent-encoded (only the URL given to Get goes out raw).
      {"RedirectWithRawBytesAndDotSegments",
       [](Fixture& f) {
         // Resolved against /dir/sub/, "../new" climbs one level to /dir/new, and the two raw
         // bytes come out as %c0%ff in lower case.
         f.server.answer("/dir/sub/page", ScriptedAnswer::redirect(302, "../new?w=\xC0\xFF"));
         f.server.answer("/dir/new", ScriptedAnswer::status(200, "raw"));
         return f.server.url("/dir/sub/page");
       },
       "Success",
       2,
       "raw",
       {"/dir/sub/page", "/dir/new?w=%c0%ff"}},
      {"TenRedirectsInARow", [](Fixture& f) { return redirects(f, 1); }, "Success", 11, "landed",
       redirectTargets(1, 11)},
      {"ElevenRedirectsInARow", [](Fixture& f) { return redirects(f, 0); }, "Error", 11,
       std::nullopt, redirectTargets(0, 10)},
      {"RedirectWithoutLocation",
       [](Fixture& f) {
         f.server.answer("/a", ScriptedAnswer::status(302, "nowhere"));
         return f.server.url("/a");
       },
       "Error",
       1,
       std::nullopt,
       {"/a"}},
      {"RedirectToAFileIsNotFollowed",
       [](Fixture& f) {
         // The request list ends at /a and the run at an error, so a server cannot steer the
         // client to a local file.
         f.server.answer("/a", ScriptedAnswer::redirect(302, "file:///etc/hostname"));
         return f.server.url("/a");
       },
       "Error",
       1,
       std::nullopt,
       {"/a"}},
      {"Status299",
       [](Fixture& f) {
         f.server.answer("/a", ScriptedAnswer::status(299, "x"));
         return f.server.url("/a");
       },
       "Error",
       1,
       std::nullopt,
       {"/a"}},
      {"Status303",
       [](Fixture& f) {
         // Unlike 300, 301 and 302, a 303 is not followed even with a Location: /b must not appear
         // among the requests.
         f.server.answer("/a", ScriptedAnswer::redirect(303, "/b"));
         return f.server.url("/a");
       },
       "Error",
       1,
       std::nullopt,
       {"/a"}},
      {"Status304",
       [](Fixture& f) {
         // Nothing but a head is sent, so no packet is expected; a packet stands for body data.
         f.server.answer("/a", ScriptedAnswer::raw(ScriptedAnswer::head(304, -1)));
         return f.server.url("/a");
       },
       "Error",
       0,
       std::nullopt,
       {"/a"}},
      {"Status400",
       [](Fixture& f) {
         // Statuses of 400 and above end in "Failure", and the error page stays readable through
         // body(). That sets them apart from "Error", where rows expect either an empty body or
         // none in particular.
         f.server.answer("/a", ScriptedAnswer::status(400, "bad"));
         return f.server.url("/a");
       },
       "Failure",
       1,
       "bad",
       {"/a"}},
      {"Status404",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer::status(404, "<html>no page</html>"));
         return f.server.url(kSearchPath);
       },
       "Failure",
       1,
       "<html>no page</html>",
       {kSearchPath}},
      {"Status500",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer::status(500, "<html>broken</html>"));
         return f.server.url(kSearchPath);
       },
       "Failure",
       1,
       "<html>broken</html>",
       {kSearchPath}},
      {"RefusedPort",
       [](Fixture& f) {
         return "http://127.0.0.1:" + std::to_string(f.closedPort.port()) + kSearchPath;
       },
       "ConnectionFailed",
       0,
       "",
       {}},
      {"ConnectionNotAcceptedInTime",
       [](Fixture& f) {
         // Replaces the long time-out that the test sets before it calls arrange. Running out of
         // time while connecting counts as a failed connection; running out while waiting for the
         // answer ends in "Error", as in StallBeforeTheAnswer.
         f.client.setTimeout(kShortTimeOut);
         return "http://127.0.0.1:" + std::to_string(f.fullBacklogPort.port()) + kSearchPath;
       },
       "ConnectionFailed",
       0,
       "",
       {}},
      {"UnknownHost",
       [](Fixture& f) {
         f.client.setTimeout(kLookupTimeOut);
         return "http://sonarix-test.invalid" + kSearchPath;
       },
       "InvalidHost",
       0,
       "",
       {},
       {},
       true},
      {"ThroughProxy",
       [](Fixture& f) {
         // The name in the URL cannot be looked up, so success shows that the client leaves it to
         // the proxy. The request line carries the absolute URL, and Host names the origin server
         // instead of the proxy.
         f.server.answer("/search.php", ScriptedAnswer::status(200, "proxied"));
         f.client.setProxy(QStringLiteral("127.0.0.1"));
         f.client.setProxyPort(f.server.port());
         return "http://sonarix-test.invalid" + kSearchPath;
       },
       "Success",
       1,
       "proxied",
       {"http://sonarix-test.invalid" + kSearchPath},
       "sonarix-test.invalid"},
      {"ThroughProxyWithRawBytes",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer::status(200, "proxied"));
         f.client.setProxy(QStringLiteral("127.0.0.1"));
         f.client.setProxyPort(f.server.port());
         // The port 8053 is not the default for http, so it has to appear in the Host line as well
         // as in the target.
         return "http://sonarix-test.invalid:8053/search.php?searchtype=words&words=" + kRawQuery;
       },
       "Success",
       1,
       "proxied",
       {"http://sonarix-test.invalid:8053/search.php?searchtype=words&words=" + kRawQuery},
       "sonarix-test.invalid:8053"},
      {"ThroughProxyTheUrlAsGiven",
       [](Fixture& f) {
         f.client.setProxy(QStringLiteral("127.0.0.1"));
         f.client.setProxyPort(f.server.port());
         // A default answer serves whatever target arrives, so an altered URL shows up in the
         // comparison of targets. The letter case and ":80" stay in the request line and "#top" is
         // dropped, while Host keeps the case but loses the default port.
         f.server.setDefaultAnswer(ScriptedAnswer::status(200, "proxied"));
         return std::string("http://Sonarix-Test.INVALID:80/Search.php?words=\xC0#top");
       },
       "Success",
       1,
       "proxied",
       {"http://Sonarix-Test.INVALID:80/Search.php?words=\xC0"},
       "Sonarix-Test.INVALID"},
      {"UnknownProxyHost",
       [](Fixture& f) {
         f.client.setTimeout(kLookupTimeOut);
         // A proxy name that cannot be found ends like an unknown host. The server in the URL is
         // up, so the empty request list also shows that the client does not fall back to a direct
         // connection.
         f.client.setProxy(QStringLiteral("proxy.sonarix-test.invalid"));
         f.client.setProxyPort(3128);
         return f.server.url(kSearchPath);
       },
       "InvalidHost",
       0,
       "",
       {},
       {},
       true},
      {"ProxyPortWithNothingListening",
       [](Fixture& f) {
         f.client.setProxy(QStringLiteral("127.0.0.1"));
         f.client.setProxyPort(f.closedPort.port());
         return f.server.url(kSearchPath);
       },
       "ConnectionFailed",
       0,
       "",
       {}},
      {"StallBeforeTheAnswer",
       [](Fixture& f) {
         f.client.setTimeout(kShortTimeOut);
         f.server.answer("/search.php", ScriptedAnswer::stallBeforeAnswer());
         return f.server.url(kSearchPath);
       },
       "Error",
       0,
       "",
       {kSearchPath}},
      {"StallInTheMiddleOfTheBody",
       [](Fixture& f) {
         f.client.setTimeout(kShortTimeOut);
         // 500 bytes of an announced 2000 arrive and are reported as one packet before the silence
         // runs into the time-out.
         f.server.answer("/search.php", ScriptedAnswer::stallMidBody(page(500), 2000));
         return f.server.url(kSearchPath);
       },
       "Error",
       1,
       std::nullopt,
       {kSearchPath}},
      {"DripSlowerThanTheTimeOutInTotal",
       [](Fixture& f) {
         // Each gap is well inside the time-out, the whole answer is not.
         f.client.setTimeout(1000);
         // Success here shows that the time-out is counted anew as data arrives, not once from the
         // start of the request.
         f.server.answer("/search.php", ScriptedAnswer::drip("drip-drip", 200));
         return f.server.url(kSearchPath);
       },
       "Success",
       kAnyPackets,
       "drip-drip",
       {kSearchPath}},
      {"ResetInTheMiddleOfTheBody",
       [](Fixture& f) {
         // A reset can discard bytes that the receiver has not read yet, so the 500 bytes may or
         // may not be reported first.
         f.server.answer("/search.php", ScriptedAnswer::resetMidBody(page(500), 2000));
         return f.server.url(kSearchPath);
       },
       "Error",
       kAnyPackets,
       std::nullopt,
       {kSearchPath}},
      {"CloseBeforeAnyByte",
       [](Fixture& f) {
         // A connection closed without a single byte is an error, not a success with an empty
         // body.
         f.server.answer("/search.php", ScriptedAnswer::closeAtOnce());
         return f.server.url(kSearchPath);
       },
       "Error",
       0,
       "",
       {kSearchPath}},
      // A connection reset before the head, after it and in the body, by the
      // server or by a proxy in between, ends the run with an error of its own.
      {"ResetBeforeTheHead",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer().pause(20).reset());
         return f.server.url(kSearchPath);
       },
       "Error",
       0,
       "",
       {kSearchPath}},
      {"ResetAfterTheHead",
       [](Fixture& f) {
         // The head arrives complete and announces 2000 bytes, yet it counts as no packet because
         // no body byte follows.
         f.server.answer("/search.php",
                         ScriptedAnswer::raw(ScriptedAnswer::head(200, 2000)).pause(50).reset());
         return f.server.url(kSearchPath);
       },
       "Error",
       0,
       "",
       {kSearchPath}},
      {"ProxyResetBeforeTheHead",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer().pause(20).reset());
         return throughProxy(f);
       },
       "Error",
       0,
       "",
       {kProxiedTarget},
       "sonarix-test.invalid"},
      {"ProxyResetAfterTheHead",
       [](Fixture& f) {
         f.server.answer("/search.php",
                         ScriptedAnswer::raw(ScriptedAnswer::head(200, 2000)).pause(50).reset());
         return throughProxy(f);
       },
       "Error",
       0,
       "",
       {kProxiedTarget},
       "sonarix-test.invalid"},
      {"ProxyResetInTheMiddleOfTheBody",
       [](Fixture& f) {
         // How many packets came is left open, but body() must be empty: the part that was
         // received is dropped when the run breaks off.
         f.server.answer("/search.php", ScriptedAnswer::resetMidBody(page(500), 2000));
         return throughProxy(f);
       },
       "Error",
       kAnyPackets,
       "",
       {kProxiedTarget},
       "sonarix-test.invalid"},
      {"ChunkedAnswer",
       [](Fixture& f) {
         // The request goes out as HTTP/1.0, yet a chunked answer must still be decoded; body()
         // holds the joined chunks without their size lines.
         f.server.answer("/search.php", ScriptedAnswer::chunked({"<html>", "chunked", "</html>"}));
         return f.server.url(kSearchPath);
       },
       "Success",
       kAnyPackets,
       "<html>chunked</html>",
       {kSearchPath}},
      {"ChunkedAnswerWithATrailer",
       [](Fixture& f) {
         // The five bytes of the one chunk are the whole body. The trailer after the zero chunk
         // must neither add to it nor raise another packet.
         f.server.answer("/a", ScriptedAnswer::raw("HTTP/1.1 200 OK\r\n"
                                                   "Transfer-Encoding: chunked\r\n\r\n"
                                                   "5\r\nhello\r\n0\r\nX-Trailer: yes\r\n\r\n"));
         return f.server.url("/a");
       },
       "Success",
       1,
       "hello",
       {"/a"}},
      {"InformationalHeadThenTheAnswer",
       [](Fixture& f) {
         // The first head is skipped: it causes no packet and does not decide the ending, which
         // follows from the 200 behind it.
         f.server.answer("/a", ScriptedAnswer::raw("HTTP/1.0 100 Continue\r\n\r\n"
                                                   "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n"
                                                   "\r\nhello"));
         return f.server.url("/a");
       },
       "Success",
       1,
       "hello",
       {"/a"}},
      {"AnswerWithoutStatusLineIsAllBody",
       [](Fixture& f) {
         // With no "HTTP/" line in front, the first bytes already belong to the body and must not
         // be lost while looking for a head.
         f.server.answer("/search.php", ScriptedAnswer::raw("<html>no status line</html>"));
         return f.server.url(kSearchPath);
       },
       "Success",
       1,
       "<html>no status line</html>",
       {kSearchPath}},
      // libcurl refuses a status line that names a version but carries no number
      // (CURLE_UNSUPPORTED_PROTOCOL), so this run ends with an error, not as status 0.
      {"StatusLineWithoutNumber",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer::raw("HTTP/1.0 OK\r\n\r\n<html>x</html>"));
         return f.server.url(kSearchPath);
       },
       "Error",
       0,
       std::nullopt,
       {kSearchPath}},
      // libcurl ends a transfer whose connection closes inside the head, or
      // whose header line starts with a NUL byte, as if it were complete; the
      // answer never reached its blank line, so it has no body to report.
      {"AnswerCutAfterTheStatusLine",
       [](Fixture& f) {
         f.server.answer("/a", ScriptedAnswer::raw("HTTP/1.0 200 OK\r\n"));
         return f.server.url("/a");
       },
       "Error",
       0,
       "",
       {"/a"}},
      {"AnswerCutInsideItsHead",
       [](Fixture& f) {
         f.server.answer("/a",
                         ScriptedAnswer::raw("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"));
         return f.server.url("/a");
       },
       "Error",
       0,
       "",
       {"/a"}},
      {"HeadEndingInALoneCarriageReturn",
       [](Fixture& f) {
         // Only the final line feed is missing. Even with an announced length of 0, the head is
         // not complete without it, so this must not pass for an empty success.
         f.server.answer("/a", ScriptedAnswer::raw("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r"));
         return f.server.url("/a");
       },
       "Error",
       0,
       "",
       {"/a"}},
      {"HeaderLineStartingWithNul",
       [](Fixture& f) {
         using namespace std::string_literals;
         // The s suffix covers the joined literals and keeps the length. As a plain C string the
         // text would end at the NUL, and this row would merely repeat
         // AnswerCutAfterTheStatusLine.
         f.server.answer("/a", ScriptedAnswer::raw("HTTP/1.0 200 OK\r\n\0X: y\r\n"
                                                   "Content-Length: 5\r\n\r\nhello"s));
         return f.server.url("/a");
       },
       "Error",
       0,
       "",
       {"/a"}},
      {"NotFoundCutInsideItsHead",
       [](Fixture& f) {
         // An unfinished head is an error whatever its status; a 404 reaches "Failure" once its
         // head is complete.
         f.server.answer("/a",
                         ScriptedAnswer::raw("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n"));
         return f.server.url("/a");
       },
       "Error",
       0,
       "",
       {"/a"}},
      {"RedirectCutInsideItsHeadIsNotFollowed",
       [](Fixture& f) {
         f.server.answer("/a", ScriptedAnswer::raw("HTTP/1.0 302 Found\r\nLocation: /b\r\n"));
         // Registered so that a client which did follow the redirect would get a good answer and
         // be caught by both the ending and the request list.
         f.server.answer("/b", ScriptedAnswer::status(200, "b"));
         return f.server.url("/a");
       },
       "Error",
       0,
       "",
       {"/a"}},
      {"RawWindows1251BytesInTheUrl",
       [](Fixture& f) {
         f.server.answer("/search.php", ScriptedAnswer::status(200, "found"));
         return f.server.url("/search.php?searchtype=songname&searchwhat=mp3&words=" + kRawQuery);
       },
       "Success",
       1,
       "found",
       {"/search.php?searchtype=songname&searchwhat=mp3&words=" + kRawQuery}},
      {"DotSegmentsAndHighBytesInThePathKept",
       [](Fixture& f) {
         f.server.setDefaultAnswer(ScriptedAnswer::status(200, "as is"));
         // The counterpart to the redirect rows: a URL passed to get() keeps its dot segments and
         // raw bytes, where a Location would be folded and encoded.
         return f.server.url("/a/../b/./\xE0\xFF/search.php?words=\xA8");
       },
       "Success",
       1,
       "as is",
       {"/a/../b/./\xE0\xFF/search.php?words=\xA8"}},
      {"UrlWithoutPath",
       [](Fixture& f) {
         f.server.setDefaultAnswer(ScriptedAnswer::status(200, "root"));
         // The URL ends right after the authority, and the request must still name a path, so "/"
         // is expected.
         return f.server.url("");
       },
       "Success",
       1,
       "root",
       {"/"}},
      {"BodyAtTheLimit",
       [](Fixture& f) {
         // The limit is inclusive: 1000 bytes pass under a limit of 1000, and the next row's 1001
         // do not.
         f.client.setBodyLimit(1000);
         f.server.answer("/a", ScriptedAnswer::ok(page(1000)));
         return f.server.url("/a");
       },
       "Success",
       1,
       page(1000),
       {"/a"}},
      {"BodyOverTheLimitWithLength",
       [](Fixture& f) {
         f.client.setBodyLimit(1000);
         // The announced length already exceeds the limit, so the run may end before any body byte
         // is reported; the count is left open.
         f.server.answer("/a", ScriptedAnswer::ok(page(1001)));
         return f.server.url("/a");
       },
       "Error",
       kAnyPackets,
       std::nullopt,
       {"/a"}},
      {"BodyOverTheLimitWithoutLength",
       [](Fixture& f) {
         f.client.setBodyLimit(1000);
         // With no length announced, the excess shows only as data comes in: the first 600 bytes
         // fit, and the second 600 bring the total to 1200.
         f.server.answer("/a", ScriptedAnswer::raw(ScriptedAnswer::head(200, -1))
                                   .send(page(600))
                                   .pause(20)
                                   .send(page(600)));
         return f.server.url("/a");
       },
       "Error",
       kAnyPackets,
       std::nullopt,
       {"/a"}},
  };
  return kCases;
}

// gtest finds this through the argument's type, so it has to stay in the namespace of OutcomeCase.
// Without it, a failing row would be printed as a dump of its bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

// How far the rows that do not succeed got, for the rows that tell the stages apart.
std::optional<HttpClient::Stage> stageOf(const std::string& name) {
  using Stage = HttpClient::Stage;
  // The keys must match the row names exactly. A renamed row falls through to nullopt, and its
  // stage is then silently left unchecked.
  static const std::vector<std::pair<std::string, Stage>> kStages = {
      {"UnknownHost", Stage::Lookup},
      {"UnknownProxyHost", Stage::Lookup},
      {"RefusedPort", Stage::Connection},
      {"ConnectionNotAcceptedInTime", Stage::Connection},
      {"ProxyPortWithNothingListening", Stage::Connection},
      {"StallBeforeTheAnswer", Stage::Answer},
      {"StallInTheMiddleOfTheBody", Stage::Answer},
      {"CloseBeforeAnyByte", Stage::Answer},
      {"ResetBeforeTheHead", Stage::Answer},
      {"ResetAfterTheHead", Stage::Answer},
      {"ResetInTheMiddleOfTheBody", Stage::Answer},
      {"ProxyResetBeforeTheHead", Stage::Answer},
      {"ProxyResetAfterTheHead", Stage::Answer},
      {"ProxyResetInTheMiddleOfTheBody", Stage::Answer},
      {"Status404", Stage::Answer},
      {"Status303", Stage::Answer},
      {"ElevenRedirectsInARow", Stage::Answer},
      {"BodyOverTheLimitWithLength", Stage::Answer},
      {"AnswerCutInsideItsHead", Stage::Answer},
  };
  for (const auto& [row, stage] : kStages)
    if (row == name) return stage;
  return std::nullopt;
}

class HttpClientOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(HttpClientOutcome, EndsAsExpected) {
  const OutcomeCase& c = GetParam();
  // The lookup is made just for rows that need it, so the others do not wait for the resolver.
  if (c.needsFailingLookup && !invalidNamesFail())
    GTEST_SKIP() << "this resolver finds names under .invalid";
  Fixture f;
  f.client.setTimeout(kLongTimeOut);
  // The row runs after the default time-out is set, so it can override it, and before the log
  // exists, so handlers it connects are called ahead of the log's.
  const std::string url = c.arrange(f);
  SignalLog log(f.client);

  f.client.get(bytes(url));
  EXPECT_TRUE(f.client.isRunning());
  EXPECT_TRUE(log.events.empty()) << "Get must return before any signal";
  ASSERT_TRUE(log.waitForEndings()) << "no ending; so far: " << log.text();
  settle();

  // Counted after settle(), so that a second ending arriving shortly after the first is noticed.
  EXPECT_EQ(log.endings, 1) << log.text();
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.events.back(), c.ending)
      << log.text() << " / " << f.client.lastError().toStdString();
  if (c.packets == kAnyPackets) {
    // With the count left open, the order still is not: everything before the ending must be a
    // packet. Writing i + 1 < size() avoids the unsigned wrap that size() - 1 would risk.
    for (size_t i = 0; i + 1 < log.events.size(); ++i) EXPECT_EQ(log.events[i], "Packet");
  } else {
    EXPECT_EQ(log.events, events(c.packets, c.ending)) << log.text();
  }
  if (c.body) {
    EXPECT_EQ(f.client.body().toStdString(), *c.body);
  }
  if (c.ending == "Success") {
    EXPECT_TRUE(f.client.lastError().isEmpty());
  }
  if (const auto stage = stageOf(c.name)) {
    // Compared as integers so that a failure prints the numbers the message explains.
    EXPECT_EQ(int(f.client.lastStage()), int(*stage)) << "0 lookup, 1 connection, 2 answer";
  }

  const auto requests = f.server.requests();
  // Has to be an ASSERT, because the loop below indexes c.targets with positions in requests.
  ASSERT_EQ(requests.size(), c.targets.size());
  const std::string host = c.host.empty() ? f.server.authority() : c.host;
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_TRUE(requests[i].complete);
    EXPECT_EQ(requests[i].line, "GET " + c.targets[i] + " HTTP/1.0");
    EXPECT_EQ(requests[i].header("Host"), host);
    // Requires Host to be the first header, directly behind the request line. For "GET /a
    // HTTP/1.0", which is 15 characters long, the line break before Host must be found at offset
    // 15.
    EXPECT_EQ(requests[i].raw.find("\r\nHost: "), requests[i].line.size());
  }

  // The client must already be idle while the ending is being emitted, since a handler may call
  // get() at that moment.
  ASSERT_EQ(log.atEndings.size(), size_t(1));
  expectIdle(log.atEndings[0], "when the ending was emitted");
  expectIdle(idlenessOf(f.client), "after the ending");
}

INSTANTIATE_TEST_SUITE_P(Table, HttpClientOutcome, testing::ValuesIn(outcomeCases()),
                         [](const testing::TestParamInfo<OutcomeCase>& info) {
                           // Names the instances after their rows in place of gtest's running
                           // numbers, so a single row can be picked with a filter.
                           return std::string(info.param.name);
                         });

// Sockets reuse descriptor numbers from one request to the next; a notifier
// left behind, or one left on the wrong direction, stalls the second request
// until its short time-out.
TEST(HttpClient, RequestsInARowWithAShortTimeOut) {
  struct First {
    const char* name;
    ScriptedAnswer answer;
    const char* ending;
  };
  const First firsts[] = {
      {"success", ScriptedAnswer::ok(page(20000), 4), "Success"},
      {"failure", ScriptedAnswer::status(404, "gone"), "Failure"},
      {"stall", ScriptedAnswer::stallBeforeAnswer(), "Error"},
      {"close", ScriptedAnswer::closeAtOnce(), "Error"},
  };
  for (const auto& first : firsts) {
    SCOPED_TRACE(first.name);
    LoopbackServer server;
    server.answer("/first", first.answer);
    server.answer("/second", ScriptedAnswer::ok(page(20000), 4));
    const auto owned = makeClient();
    HttpClient& client = *owned;
    client.setTimeout(kShortTimeOut);
    SignalLog log(client);
    // Runs along with the log's total, because waitForEndings() expects a total: two per round,
    // six after three rounds.
    int endings = 0;
    for (int round = 0; round < 3; ++round) {
      client.get(bytes(server.url("/first")));
      ASSERT_TRUE(log.waitForEndings(++endings));
      EXPECT_EQ(log.events.back(), first.ending) << client.lastError().toStdString();
      client.get(bytes(server.url("/second")));
      ASSERT_TRUE(log.waitForEndings(++endings));
      EXPECT_EQ(log.events.back(), "Success") << client.lastError().toStdString();
      // Compares the full body each round, so bytes left over from the first request would be
      // noticed.
      EXPECT_EQ(client.body().toStdString(), page(20000));
    }
    settle();
    EXPECT_EQ(log.endings, endings);
    expectIdle(idlenessOf(client), "after the last request");
  }
}

// Starts a second request from within the ending signal of the first. The client has to be
// finished with the old run before it emits, and must not disturb the new one when the emission
// returns.
TEST(HttpClient, GetFromInsideTheEndingHandler) {
  struct First {
    const char* name;
    std::function<std::string(Fixture&)> arrange;
    std::vector<std::string> events;
  };
  const First firsts[] = {
      {"success",
       [](Fixture& f) {
         f.server.answer("/first", ScriptedAnswer::status(200, "one"));
         return f.server.url("/first");
       },
       {"Packet", "Success"}},
      {"failure",
       [](Fixture& f) {
         f.server.answer("/first", ScriptedAnswer::status(404, "none"));
         return f.server.url("/first");
       },
       {"Packet", "Failure"}},
      {"time-out",
       [](Fixture& f) {
         f.server.answer("/first", ScriptedAnswer::stallBeforeAnswer());
         f.client.setTimeout(kShortTimeOut);
         return f.server.url("/first");
       },
       {"Error"}},
      {"refused",
       [](Fixture& f) { return "http://127.0.0.1:" + std::to_string(f.closedPort.port()) + "/"; },
       {"ConnectionFailed"}},
  };
  for (const auto& first : firsts) {
    SCOPED_TRACE(first.name);
    Fixture f;
    f.client.setTimeout(kLongTimeOut);
    f.server.answer("/second", ScriptedAnswer::status(200, "two"));
    const std::string url = first.arrange(f);
    SignalLog log(f.client);
    bool again = true;
    const auto getAgain = [&] {
      // The handler sits on all five endings, so the second request's own success calls it too.
      // The flag lets the first call through and stops an endless chain of requests.
      if (!std::exchange(again, false)) return;
      EXPECT_FALSE(f.client.isRunning());
      f.client.get(bytes(f.server.url("/second")));
      EXPECT_TRUE(f.client.isRunning());
    };
    // Connected after the log, so the first ending is already recorded, with its snapshot, when
    // the new request starts.
    for (auto signal : {&HttpClient::succeeded, &HttpClient::failed, &HttpClient::errorOccurred,
                        &HttpClient::connectionFailed, &HttpClient::hostNotFound})
      QObject::connect(&f.client, signal, getAgain);

    f.client.get(bytes(url));
    ASSERT_TRUE(log.waitForEndings(2)) << log.text();
    settle();
    auto expected = first.events;
    // The second run must add exactly its own packet and success to the first run's events,
    // whichever way the first one ended.
    expected.insert(expected.end(), {"Packet", "Success"});
    EXPECT_EQ(log.events, expected) << log.text();
    EXPECT_EQ(f.client.body().toStdString(), "two");
    expectIdle(idlenessOf(f.client), "after the second run");
  }
}

TEST(HttpClient, AbortFromAPacketHandlerEndsTheRunSilently) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::drip("0123456789", 50));
  const auto owned = makeClient();
  HttpClient& client = *owned;
  client.setTimeout(kLongTimeOut);
  SignalLog log(client);
  // The log was connected earlier and has already noted the packet when abort() runs, so exactly
  // one "Packet" is expected.
  QObject::connect(&client, &HttpClient::bytesReceived, [&client] { client.abort(); });

  client.get(bytes(server.url("/")));
  // Waits for the packet and not for an ending: an aborted run emits none, so waitForEndings()
  // would sit out its whole bound.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.events.empty(); }, kEndingWaitMs));
  EXPECT_FALSE(client.isRunning());
  expectIdle(idlenessOf(client), "right after Abort");
  EXPECT_TRUE(server.waitForClientClosures(1, 10s)) << "the connection stays open";
  QTest::qWait(300);  // the rest of the drip would have arrived by now
  EXPECT_EQ(log.events, std::vector<std::string>{"Packet"});
}

TEST(HttpClient, GetWhileRunningDropsTheRunningRequestSilently) {
  LoopbackServer server;
  server.answer("/stall", ScriptedAnswer::stallBeforeAnswer());
  server.answer("/ok", ScriptedAnswer::status(200, "second"));
  const auto owned = makeClient();
  HttpClient& client = *owned;
  client.setTimeout(kLongTimeOut);
  SignalLog log(client);

  client.get(bytes(server.url("/stall")));
  // Makes sure the first request has reached the server, so that the next get() interrupts a run
  // that is waiting for its answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, kEndingWaitMs));
  client.get(bytes(server.url("/ok")));
  ASSERT_TRUE(log.waitForEndings());
  settle();
  // The dropped request leaves no trace in the log, neither an ending nor an error; both events
  // belong to the second one.
  EXPECT_EQ(log.events, (std::vector<std::string>{"Packet", "Success"}));
  EXPECT_EQ(client.body().toStdString(), "second");
  EXPECT_TRUE(server.waitForClientClosures(1, 10s));
}

TEST(HttpClient, DestroyedWhileWaiting) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::stallBeforeAnswer());
  auto client = makeClient();
  client->setTimeout(kLongTimeOut);
  client->get(bytes(server.url("/")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, kEndingWaitMs));
  // Destroys the client in the middle of a request. The server then has to see the connection
  // close, which shows that the request does not outlive its client.
  client.reset();
  EXPECT_TRUE(server.waitForClientClosures(1, 10s));
  // Gives events still queued at the time of destruction a chance to run, so that one reaching for
  // the dead client would surface within this test.
  QTest::qWait(50);
}

TEST(HttpClient, DestroyedByItsOwnPacketHandler) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::drip("0123456789", 50));
  // Ownership is released because the packet handler deletes the client; a unique_ptr would delete
  // it a second time.
  auto* client = makeClient().release();
  client->setTimeout(kLongTimeOut);
  int packets = 0;
  QObject::connect(client, &HttpClient::bytesReceived, [&] {
    ++packets;
    // Deletes the sender while its signal is being emitted. The client must not touch its own
    // members once that emission returns, and the handler must not use the pointer again.
    delete client;
  });
  client->get(bytes(server.url("/")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return packets > 0; }, kEndingWaitMs));
  EXPECT_TRUE(server.waitForClientClosures(1, 10s));
  QTest::qWait(100);
  EXPECT_EQ(packets, 1);
}

// A body without a length grows as it comes. Left to its own growth the
// buffer would double past the limit (a 256 MiB body in a 512 MiB buffer, all
// of it touched by the copy), and what a broken transfer leaves is of no use.
TEST(HttpClient, BodyBufferStaysWithinTheLimitAndIsReleasedOnError) {
  // 8400953 bytes, slightly more than 8 MiB, so a buffer that doubled from 8 MiB to 16 MiB would
  // clearly overshoot the limit.
  constexpr qint64 kLimit = 8 * 1024 * 1024 + 12345;
  const std::string pattern = "0123456789";
  struct Case {
    const char* name;
    long long sent;
    const char* ending;
  };
  const Case cases[] = {
      {"at the limit", kLimit, "Success"},
      {"over the limit", 3 * kLimit, "Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.setDefaultAnswer(
        ScriptedAnswer::raw(ScriptedAnswer::head(200, -1)).stream(pattern, c.sent));
    const auto owned = makeClient();
    HttpClient& client = *owned;
    client.setTimeout(kLongTimeOut);
    client.setBodyLimit(kLimit);
    SignalLog log(client);
    // The peak has to be sampled during the transfer: after an error the buffer is gone, and the
    // final capacity would say nothing about its growth.
    qsizetype largest = 0;
    QObject::connect(&client, &HttpClient::bytesReceived,
                     [&] { largest = std::max(largest, client.body().capacity()); });

    client.get(bytes(server.url("/")));
    ASSERT_TRUE(log.waitForEndings());
    EXPECT_EQ(log.events.back(), c.ending) << client.lastError().toStdString();
    // Guards the next check, which would also hold if no capacity had ever been sampled.
    EXPECT_GT(largest, 0);
    EXPECT_LE(largest, kLimit);
    if (log.events.back() == "Success") {
      const QByteArray& body = client.body();
      ASSERT_EQ(body.size(), kLimit);
      // Mismatches are counted and checked once, since an expectation per byte would run over
      // eight million times. Byte i must equal the pattern at i % 10; the last one, index 8400952,
      // is '2'.
      qsizetype wrong = 0;
      for (qsizetype i = 0; i < body.size(); ++i)
        if (body[i] != pattern[size_t(i) % pattern.size()]) ++wrong;
      EXPECT_EQ(wrong, 0);
    } else {
      EXPECT_TRUE(client.body().isEmpty());
      // An empty QByteArray can still hold its memory, so the capacity is checked in addition to
      // the contents.
      EXPECT_EQ(client.body().capacity(), 0) << "the broken body is still held";
    }
  }
}

// A handler that runs a nested event loop (a message box, say) holds back the
// client's further signals until it returns; the transfer goes on meanwhile.
TEST(HttpClient, NestedEventLoopInAHandlerKeepsTheOrder) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::ok(page(5000), 5, 20));
  const auto owned = makeClient();
  HttpClient& client = *owned;
  client.setTimeout(kLongTimeOut);
  SignalLog log(client);
  bool first = true;
  QObject::connect(&client, &HttpClient::bytesReceived, [&] {
    // Just the first packet opens a nested loop; later ones return at once and leave only the
    // log's entry.
    if (!std::exchange(first, false)) return;
    QEventLoop modal;
    QTimer::singleShot(500, &modal, &QEventLoop::quit);
    modal.exec();
    // Written after the nested loop has ended. A packet signalled while the loop was running would
    // stand before this mark and fail the order check below.
    log.events.push_back("HandlerReturned");
  });
  // The ending handler nests a loop as well. The log has already asked the outer loop to quit, but
  // that loop returns after this handler does, so a repeated ending during the 100 ms would be
  // counted.
  QObject::connect(&client, &HttpClient::succeeded, [&] {
    QEventLoop modal;
    QTimer::singleShot(100, &modal, &QEventLoop::quit);
    modal.exec();
  });

  client.get(bytes(server.url("/")));
  ASSERT_TRUE(log.waitForEndings()) << log.text();
  settle();
  // Four is the least the order check needs: Packet, HandlerReturned, Packet, Success. How many
  // packets follow the mark is left open, and the size check must come before the indexing.
  ASSERT_GE(log.events.size(), size_t(4)) << log.text();
  EXPECT_EQ(log.events[0], "Packet");
  EXPECT_EQ(log.events[1], "HandlerReturned") << log.text();
  EXPECT_EQ(log.events[2], "Packet") << log.text();
  EXPECT_EQ(log.events.back(), "Success");
  EXPECT_EQ(log.endings, 1);
  EXPECT_EQ(client.body().toStdString(), page(5000));
  expectIdle(idlenessOf(client), "after the ending");
}

}  // namespace
}  // namespace sonarix
