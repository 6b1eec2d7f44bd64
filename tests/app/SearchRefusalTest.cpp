// A search as it reaches the program's own service, with the real fetch
// process: through the service's Unix socket, and refused without a byte sent
// when the service's loopback port is held by another user of the computer
// (a listener started as nobody, in a network of the test's own, where the
// service's fixed port is free).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

#include "HttpClient.h"
#include "SearchRun.h"
#include "SearchServer.h"
#include "e2e/harness/PrivateNetwork.h"
#include "support/LoopbackServer.h"
#include "support/OtherUsersListener.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::LoopbackServer;
using test::OtherUsersListener;
using test::ScriptedAnswer;

// The port of the service's address as the program asks it.
int servicePort() {
  const auto colon = kSearchServerHost.rfind(':');
  return colon == std::string_view::npos
             ? 80
             : std::stoi(std::string(kSearchServerHost.substr(colon + 1)));
}

class SearchRefusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { privateNetwork_ = e2e::enterPrivateNetwork(); }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    http_.setTimeout(10000);
    run_.setResultDirectory(dir_.path() + u'/');
    QObject::connect(&run_, &SearchRun::pageSaved, [this](const QString& path) {
      outcome_ = u"pageSaved "_s + QFileInfo(path).fileName();
    });
    QObject::connect(&run_, &SearchRun::failed,
                     [this](const QString& message) { outcome_ = u"failed "_s + message; });
  }

  // Runs a search and returns its one outcome.
  QString search() {
    outcome_.clear();
    EXPECT_TRUE(run_.start(u"Кино"_s, SearchMode::ForName, SearchCategory::WhereMP3));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !outcome_.isEmpty(); }, 20000));
    const QString first = outcome_;
    QTest::qWait(50);
    EXPECT_EQ(outcome_, first) << "a second outcome";
    return first;
  }

  static inline bool privateNetwork_ = false;
  QTemporaryDir dir_;
  HttpClient http_{QStringLiteral(SONARIX_TEST_FETCH_PROGRAM)};
  SearchRun run_{http_};
  QString outcome_;
};

TEST_F(SearchRefusal, TheServicesPortHeldByAnotherUserGetsNotAByteAndTheUserIsTold) {
  if (!OtherUsersListener::possible())
    GTEST_SKIP() << "starting a listener as another user takes root";
  if (!privateNetwork_)
    GTEST_SKIP() << "the service's fixed port needs a network of the test's own";
  {
    OtherUsersListener squatter(SONARIX_TEST_LISTENER_PROGRAM, "127.0.0.1", servicePort());
    http_.setServiceKey("3f9a0c6d1e7b4a2f8c5d0e9b7a6f1c3d");
    EXPECT_EQ(search(), u"failed "_s + SearchRun::kAnotherUsersServerMessage);
    EXPECT_EQ(squatter.nextConnection(10s), 0) << "the other user's listener received bytes";
    EXPECT_FALSE(QFile::exists(run_.resultFilePath()));
  }
  // The user's own service on the same port is searched as ever.
  http_.setServiceKey({});
  LoopbackServer ours(servicePort());
  ours.answer("/search.php", ScriptedAnswer::ok("<p>found</p>"));
  EXPECT_EQ(search(), u"pageSaved temp.html"_s);
  ASSERT_EQ(ours.requestCount(), 1u);
  EXPECT_EQ(ours.requests()[0].header("Host"), std::string(kSearchServerHost));
}

TEST_F(SearchRefusal, ThroughTheServicesSocketTheRequestIsTheOneTcpWouldCarry) {
  const QString socket = dir_.filePath(u"search.sock"_s);
  LoopbackServer service(LoopbackServer::UnixSocket{socket.toStdString()});
  service.answer("/search.php", ScriptedAnswer::ok("<p>found</p>"));
  http_.setServiceSocket(socket);
  EXPECT_EQ(search(), u"pageSaved temp.html"_s);
  ASSERT_EQ(service.requestCount(), 1u);
  EXPECT_EQ(service.requests()[0].line,
            "GET /search.php?searchtype=songname&searchwhat=mp3&words=\xCA\xE8\xED\xEE HTTP/1.0");
  EXPECT_EQ(service.requests()[0].header("Host"), std::string(kSearchServerHost));

  service.answer("/search.php", ScriptedAnswer::status(401, "key"));
  EXPECT_EQ(search(), u"failed "_s + SearchRun::kKeyRefusedMessage);
}

}  // namespace
}  // namespace sonarix
