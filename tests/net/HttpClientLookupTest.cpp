// Name lookups that take their time. This executable defines getaddrinfo
// itself, ahead of the C library's, so that names "slow-<ms>.<anything>"
// take that long and are then not found; every other name goes to the real
// resolver. libcurl resolves on a thread of its own, which is what sleeps here.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HttpClient.h"

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept {
  constexpr std::string_view kSlow = "slow-";
  if (node && std::string_view(node).substr(0, kSlow.size()) == kSlow) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(node + kSlow.size())));
    return EAI_NONAME;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Real real = [] {
    Real function = nullptr;
    void* symbol = ::dlsym(RTLD_NEXT, "getaddrinfo");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  }();
  return real(node, service, hints, result);
}

namespace sonarix {
namespace {

constexpr int kLookupMs = 6000;  // a lookup that outlasts every time-out below

// Everything a client emits, in order, until the first ending or the bound.
std::vector<std::string> RunToEnding(HttpClient& client, const QByteArray& url,
                                     int boundMs = 30000) {
  std::vector<std::string> events;
  QEventLoop loop;
  std::vector<QMetaObject::Connection> connections;
  connections.push_back(QObject::connect(&client, &HttpClient::bytesReceived,
                                         [&] { events.push_back("Packet"); }));
  const std::pair<void (HttpClient::*)(), const char*> endings[] = {
      {&HttpClient::succeeded, "Success"},
      {&HttpClient::failed, "Failure"},
      {&HttpClient::connectionFailed, "ConnectionFailed"},
      {&HttpClient::hostNotFound, "InvalidHost"},
      {&HttpClient::errorOccurred, "Error"}};
  for (const auto& [signal, name] : endings)
    connections.push_back(QObject::connect(&client, signal, [&, name = name] {
      events.push_back(name);
      loop.quit();
    }));
  QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
  client.get(url);
  loop.exec();
  QTest::qWait(50);
  for (const auto& connection : connections) QObject::disconnect(connection);
  return events;
}

QByteArray SlowUrl(int milliseconds) {
  return QByteArray("http://slow-") + QByteArray::number(milliseconds) +
         ".sonarix-test.invalid/search.php?words=x";
}

void ExpectIdle(const HttpClient& client) {
  EXPECT_FALSE(client.isRunning());
  EXPECT_TRUE(client.findChildren<QSocketNotifier*>().isEmpty());
  // Only the one-shot timer that unloads libcurl once the client has been idle
  // for a while may be armed.
  for (const QTimer* timer : client.findChildren<QTimer*>())
    if (timer->objectName() != QLatin1String("curlRelease")) {
      EXPECT_FALSE(timer->isActive());
    }
}

TEST(HttpClientLookup, ALookupThatOutlastsTheTimeOutEndsWithAnErrorWithoutWaitingForIt) {
  HttpClient client;
  client.setTimeout(300);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(RunToEnding(client, SlowUrl(kLookupMs)), std::vector<std::string>{"Error"})
      << client.lastError().toStdString();
  EXPECT_LT(clock.elapsed(), kLookupMs / 2) << "the ending waited for the lookup";
  EXPECT_EQ(client.lastStage(), HttpClient::Stage::Lookup);
  ExpectIdle(client);
}

TEST(HttpClientLookup, AProxyLookupThatOutlastsTheTimeOutEndsWithAnError) {
  HttpClient client;
  client.setTimeout(300);
  client.setProxy(QStringLiteral("slow-%1.proxy.invalid").arg(kLookupMs));
  client.setProxyPort(3128);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(RunToEnding(client, "http://127.0.0.1:1/"), std::vector<std::string>{"Error"});
  EXPECT_LT(clock.elapsed(), kLookupMs / 2);
  EXPECT_EQ(client.lastStage(), HttpClient::Stage::Lookup);
  ExpectIdle(client);
}

TEST(HttpClientLookup, ASlowLookupWithinTheTimeOutThatFindsNothingIsAnInvalidHost) {
  HttpClient client;
  client.setTimeout(10000);
  EXPECT_EQ(RunToEnding(client, SlowUrl(300)), std::vector<std::string>{"InvalidHost"});
  ExpectIdle(client);
}

TEST(HttpClientLookup, AbortAndDestructionDuringALookupReturnAtOnce) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "abort");
    auto client = std::make_unique<HttpClient>();
    int signals = 0;
    for (auto signal : {&HttpClient::bytesReceived, &HttpClient::succeeded, &HttpClient::failed,
                        &HttpClient::connectionFailed, &HttpClient::hostNotFound,
                        &HttpClient::errorOccurred})
      QObject::connect(client.get(), signal, [&] { ++signals; });
    client->get(SlowUrl(kLookupMs));
    QTest::qWait(200);  // the lookup is under way on libcurl's thread
    QElapsedTimer clock;
    clock.start();
    if (destroy) {
      client.reset();
    } else {
      client->abort();
      ExpectIdle(*client);
    }
    EXPECT_LT(clock.elapsed(), kLookupMs / 2) << "the user interface waited for the lookup";
    QTest::qWait(100);
    EXPECT_EQ(signals, 0);
  }
}

}  // namespace
}  // namespace sonarix
