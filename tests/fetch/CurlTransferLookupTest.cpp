// Name lookups that take their time, in the libcurl transfer. This executable
// defines getaddrinfo itself, ahead of the C library's, so that names
// "slow-<ms>.<anything>" take that long and are then not found; every other
// name goes to the real resolver. libcurl resolves on a thread of its own,
// which is what sleeps here.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TransferLog.h"

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept {
  constexpr std::string_view kSlow = "slow-";
  if (node && std::string_view(node).substr(0, kSlow.size()) == kSlow) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(node + kSlow.size())));
    return EAI_NONAME;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Real kReal = [] {
    Real function = nullptr;
    void* symbol = ::dlsym(RTLD_NEXT, "getaddrinfo");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  }();
  return kReal(node, service, hints, result);
}

namespace sonarix {
namespace {

using test::TransferLog;

const auto* const kCurl = testing::AddGlobalTestEnvironment(new test::CurlSetUp);

constexpr int kLookupMs = 6000;  // a lookup that outlasts every time-out below

// Everything the transfer tells, in order, until its ending or the bound.
std::vector<std::string> runToEnding(TransferLog& log, const QByteArray& url, int boundMs = 30000) {
  log.transfer.start(url);
  log.waitForEnding(boundMs);
  QTest::qWait(50);
  return log.events;
}

QByteArray slowUrl(int milliseconds) {
  return QByteArray("http://slow-") + QByteArray::number(milliseconds) +
         ".sonarix-test.invalid/search.php?words=x";
}

void expectIdle(const TransferLog& log) {
  EXPECT_EQ(log.armedNow().notifiers, 0);
  EXPECT_EQ(log.armedNow().timers, 0);
}

TEST(CurlTransferLookup, ALookupThatOutlastsTheTimeOutEndsWithAnErrorWithoutWaitingForIt) {
  TransferLog log;
  log.settings.timeOut = 300;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(runToEnding(log, slowUrl(kLookupMs)), std::vector<std::string>{"Error"});
  EXPECT_LT(clock.elapsed(), kLookupMs / 2) << "the ending waited for the lookup";
  ASSERT_TRUE(log.end.has_value());
  EXPECT_EQ(log.end->stage, FetchEnd::Stage::Lookup) << log.end->why;
  expectIdle(log);
}

TEST(CurlTransferLookup, AProxyLookupThatOutlastsTheTimeOutEndsWithAnError) {
  TransferLog log;
  log.settings.timeOut = 300;
  log.settings.proxy = QStringLiteral("slow-%1.proxy.invalid").arg(kLookupMs);
  log.settings.proxyPort = 3128;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(runToEnding(log, "http://127.0.0.1:1/"), std::vector<std::string>{"Error"});
  EXPECT_LT(clock.elapsed(), kLookupMs / 2);
  ASSERT_TRUE(log.end.has_value());
  EXPECT_EQ(log.end->stage, FetchEnd::Stage::Lookup);
  expectIdle(log);
}

TEST(CurlTransferLookup, ASlowLookupWithinTheTimeOutThatFindsNothingIsAnInvalidHost) {
  TransferLog log;
  log.settings.timeOut = 10000;
  EXPECT_EQ(runToEnding(log, slowUrl(300)), std::vector<std::string>{"InvalidHost"});
  expectIdle(log);
}

TEST(CurlTransferLookup, AStopAndDestructionDuringALookupReturnAtOnce) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "stop");
    auto log = std::make_unique<TransferLog>();
    log->transfer.start(slowUrl(kLookupMs));
    QTest::qWait(200);  // the lookup is under way on libcurl's thread
    QElapsedTimer clock;
    clock.start();
    if (destroy) {
      log.reset();
    } else {
      log->transfer.stop();
      expectIdle(*log);
    }
    EXPECT_LT(clock.elapsed(), kLookupMs / 2) << "the event loop waited for the lookup";
    QTest::qWait(100);
    if (log != nullptr) {
      EXPECT_TRUE(log->events.empty()) << log->text();
    }
  }
}

}  // namespace
}  // namespace sonarix
