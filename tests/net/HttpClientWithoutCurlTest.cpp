// Run with a libcurl.so.4 first on the library path that lacks libcurl's
// functions, which the fetch process inherits: the fetch program cannot run,
// every request ends with an error at the connection stage (the search's "no
// connection"), the client stays idle and usable, and the next request tries
// a new fetch process.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <string>
#include <vector>

#include "HttpClient.h"

namespace sonarix {
namespace {

TEST(HttpClientWithoutCurl, EveryRequestEndsWithAnErrorOfItsOwn) {
  HttpClient client(QStringLiteral(SONARIX_TEST_FETCH_PROGRAM));
  std::vector<std::string> events;
  QEventLoop loop;
  const auto log = [&](const char* name) {
    return [&, name] {
      events.push_back(name);
      loop.quit();
    };
  };
  QObject::connect(&client, &HttpClient::bytesReceived, log("Packet"));
  QObject::connect(&client, &HttpClient::succeeded, log("Success"));
  QObject::connect(&client, &HttpClient::failed, log("Failure"));
  QObject::connect(&client, &HttpClient::connectionFailed, log("ConnectionFailed"));
  QObject::connect(&client, &HttpClient::hostNotFound, log("InvalidHost"));
  QObject::connect(&client, &HttpClient::errorOccurred, log("Error"));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    client.get("http://127.0.0.1:9/search.php?words=x");
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(events.size(), size_t(run - 1)) << "Get returns before any signal";
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();  // a stray signal after the ending would show here
    ASSERT_EQ(events, std::vector<std::string>(size_t(run), "Error"));
    EXPECT_FALSE(client.isRunning());
    EXPECT_TRUE(client.lastError().contains(QStringLiteral("fetch program")))
        << client.lastError().toStdString();
    EXPECT_EQ(client.lastStage(), HttpClient::Stage::Connection) << "no connection can be made";
    EXPECT_TRUE(client.findChildren<QSocketNotifier*>().isEmpty());
  }
}

}  // namespace
}  // namespace sonarix
