// The libcurl transfer in the test's own process, where what it arms can be
// seen: every ending leaves no socket notifier and no armed timer behind, at
// the ending and after it; a stopped run tells nothing more; while an answer
// is awaited only the read notifier is armed and nothing else wakes.
#include <gtest/gtest.h>

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TransferLog.h"
#include "support/ClosedPort.h"
#include "support/FullBacklogPort.h"
#include "support/LoopbackServer.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using Stage = FetchEnd::Stage;
using test::ClosedPort;
using test::FullBacklogPort;
using test::LoopbackServer;
using test::ScriptedAnswer;
using test::TransferLog;

// Registering during static initialization has libcurl set up before the first test runs;
// googletest takes ownership of the environment, so nothing here deletes it.
const auto* const kCurl = testing::AddGlobalTestEnvironment(new test::CurlSetUp);

constexpr int kShortTimeOut = 400;
constexpr int kLongTimeOut = 10000;

// Each case builds its own set, so scripted answers and connections do not carry over from one
// case to the next.
struct Ports {
  LoopbackServer server;
  ClosedPort closed;
  FullBacklogPort fullBacklog;
};

struct EndingCase {
  const char* name;
  // Runs after the long time-out is set and before the transfer starts, so a case can still change
  // the settings.
  std::function<std::string(Ports&, TransferLog&)> arrange;  // returns the URL to get
  const char* ending;
  Stage stage;
};

std::string page(std::size_t size) {
  return std::string(size, 'p');
}

TEST(CurlTransfer, EveryEndingLeavesNothingArmed) {
  const EndingCase cases[] = {
      {"success",
       [](Ports& p, TransferLog&) {
         p.server.answer("/a", ScriptedAnswer::ok(page(20000), 4));
         return p.server.url("/a");
       },
       "Success", Stage::Answer},
      {"failure",
       [](Ports& p, TransferLog&) {
         p.server.answer("/a", ScriptedAnswer::status(404, "gone"));
         return p.server.url("/a");
       },
       "Failure", Stage::Answer},
      {"redirected, then a success",
       [](Ports& p, TransferLog&) {
         p.server.answer("/a", ScriptedAnswer::redirect(302, "/b"));
         p.server.answer("/b", ScriptedAnswer::status(200, "b"));
         return p.server.url("/a");
       },
       "Success", Stage::Answer},
      {"no answer within the time-out",
       [](Ports& p, TransferLog& log) {
         // The server takes the connection here and only the answer is missing, so the stage is
         // Answer; the full backlog below runs into the same 400 but ends at Connection.
         log.settings.timeOut = kShortTimeOut;
         p.server.answer("/a", ScriptedAnswer::stallBeforeAnswer());
         return p.server.url("/a");
       },
       "Error", Stage::Answer},
      {"reset in the middle of the body",
       [](Ports& p, TransferLog&) {
         p.server.answer("/a", ScriptedAnswer::resetMidBody(page(500), 2000));
         return p.server.url("/a");
       },
       "Error", Stage::Answer},
      {"body over the limit",
       [](Ports& p, TransferLog& log) {
         // The body is 1001 bytes against a limit of 1000, so a single byte too many must already
         // end the run.
         log.settings.bodyLimit = 1000;
         p.server.answer("/a", ScriptedAnswer::ok(page(1001)));
         return p.server.url("/a");
       },
       "Error", Stage::Answer},
      {"refused",
       [](Ports& p, TransferLog&) {
         return "http://127.0.0.1:" + std::to_string(p.closed.port()) + "/";
       },
       "ConnectionFailed", Stage::Connection},
      {"not accepted in time",
       [](Ports& p, TransferLog& log) {
         log.settings.timeOut = kShortTimeOut;
         return "http://127.0.0.1:" + std::to_string(p.fullBacklog.port()) + "/";
       },
       "ConnectionFailed", Stage::Connection},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is declared after the ports and so destroyed first: the transfer is gone before the
    // servers it talks to.
    Ports ports;
    TransferLog log;
    log.settings.timeOut = kLongTimeOut;
    const std::string url = c.arrange(ports, log);
    log.transfer.start(QByteArray::fromStdString(url));
    // A failure here leaves the whole test, not just this case, because the checks below
    // dereference log.end.
    ASSERT_TRUE(log.waitForEnding()) << log.text();
    // Gives a late event or a timer armed again time to show up before the checks.
    QTest::qWait(50);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), c.ending) << log.text() << " / " << log.end->why;
    EXPECT_EQ(int(log.end->stage), int(c.stage)) << "0 lookup, 1 connection, 2 answer";
    // The last event alone would also match "Error Error"; the count catches an ending told twice.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), c.ending), 1) << log.text();
    // This snapshot is taken inside the sink's ended(), so the transfer has to disarm before it
    // reports. Notifiers count if they merely exist, even disabled, while timers count only when
    // active.
    EXPECT_EQ(log.atEnding.notifiers, 0) << "socket notifiers alive at the ending";
    EXPECT_EQ(log.atEnding.timers, 0) << "timers armed at the ending";
    EXPECT_EQ(log.armedNow().notifiers, 0) << "socket notifiers alive after the ending";
    EXPECT_EQ(log.armedNow().timers, 0) << "timers armed after the ending";
  }
}

TEST(CurlTransfer, AStoppedRunTellsNothingMoreAndLeavesNothingArmed) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::drip("0123456789", 50));
  TransferLog log;
  log.settings.timeOut = kLongTimeOut;
  log.transfer.start(QByteArray::fromStdString(server.url("/")));
  // Waits for the first body bytes, so that the stop falls in the middle of an answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.body.empty(); }, 10000));
  log.transfer.stop();
  const std::vector<std::string> told = log.events;
  EXPECT_EQ(log.armedNow().notifiers, 0);
  EXPECT_EQ(log.armedNow().timers, 0);
  // Going quiet is not enough: the server must see the connection close.
  EXPECT_TRUE(server.waitForClientClosures(1, 10s)) << "the connection stays open";
  QTest::qWait(300);  // the rest of the drip would have arrived by now
  EXPECT_EQ(log.events, told);
  // Catches an ending told from within stop() itself, which the list copied after it would already
  // contain.
  EXPECT_FALSE(log.end.has_value());
}

TEST(CurlTransfer, WhileWaitingOnlyTheReadNotifierIsArmedAndNothingElseWakes) {
  LoopbackServer server;
  server.setDefaultAnswer(ScriptedAnswer::stallBeforeAnswer());
  TransferLog log;
  log.settings.timeOut = kLongTimeOut;

  log.transfer.start(QByteArray::fromStdString(server.url("/")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 60000));
  // The server may count the request before the transfer has switched from writing to reading;
  // this lets the switch happen.
  QTest::qWait(20);
  std::vector<QSocketNotifier::Type> armed;
  for (const QSocketNotifier* notifier : log.owner.findChildren<QSocketNotifier*>())
    if (notifier->isEnabled()) armed.push_back(notifier->type());
  // Comparing the whole list demands exactly one enabled notifier, so a write notifier left
  // enabled fails too.
  EXPECT_EQ(armed, std::vector<QSocketNotifier::Type>{QSocketNotifier::Read});

  int wakeUps = 0;
  for (const QSocketNotifier* notifier : log.owner.findChildren<QSocketNotifier*>())
    QObject::connect(notifier, &QSocketNotifier::activated, [&] { ++wakeUps; });
  for (const QTimer* timer : log.owner.findChildren<QTimer*>())
    QObject::connect(timer, &QTimer::timeout, [&] { ++wakeUps; });
  QTest::qWait(500);
  // The time-out of 10000 lies far beyond these 500 ms, so it adds no wake-up; a timer polling
  // every 10 ms would give about 50.
  EXPECT_LE(wakeUps, 2) << "the transfer keeps waking up while it waits";

  log.transfer.stop();
  EXPECT_EQ(log.armedNow().notifiers, 0) << "after the stop";
  EXPECT_EQ(log.armedNow().timers, 0) << "after the stop";
  EXPECT_TRUE(server.waitForClientClosures(1, 10s));
  QTest::qWait(100);
  // No head had arrived before the stop, and a stop is not reported as an ending, so the list
  // stays empty.
  EXPECT_TRUE(log.events.empty()) << log.text();
}

}  // namespace
}  // namespace sonarix
