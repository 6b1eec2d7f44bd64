#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <netdb.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "MessageBoxCatcher.h"
#include "MarkedSections.h"
#include "SearchServer.h"
#include "support/ClosedPort.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedAnswer.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::LoopbackServer;
using test::MessageBoxCatcher;
using test::ScriptedAnswer;

const std::string SearchPath = "/search.php";
const std::string Start(SectionStartMarker);
const std::string End(SectionEndMarker);

// The .invalid name needs a resolver that says "no such name".
bool InvalidNamesFail() {
  static const bool fail = [] {
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("sonarix-test.invalid", "80", nullptr, &found);
    if (found) ::freeaddrinfo(found);
    return rc != 0;
  }();
  return fail;
}

// The main window with the real HTTP client, whose requests go through the
// loopback server as their proxy: the request line carries the whole URL, so
// the server sees exactly what the search service would.
class SearchRun : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    UseProxy(QStringLiteral("127.0.0.1"), server.Port());
    form->httpClient().setTimeout(2000);
    form->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Connected after the window's own handler: sees the bar as it has set it.
    QObject::connect(&form->httpClient(), &HttpClient::bytesReceived,
                     [this] { progress.push_back(Progress()->value()); });
  }

  void UseProxy(const QString& host, int port) const {
    form->httpClient().setProxy(host);
    form->httpClient().setProxyPort(port);
  }

  void Search(const QString& text) const {
    Combo()->setEditText(text);
    Button("searchButton")->click();
  }
  // An answer of `blocks` parts, each sent once the window has seen the one before.
  ScriptedAnswer InBlocks(const std::string& body, int blocks) {
    QObject::connect(&form->httpClient(), &HttpClient::bytesReceived, [this] { server.Release(); });
    return ScriptedAnswer::OkInLockstep(body, blocks);
  }
  bool WaitForIdle(int milliseconds = 10000) const {
    return QTest::qWaitFor([this] { return !form->isBusy(); }, milliseconds);
  }
  QByteArray ResultBytes() const {
    QFile file(ResultPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  LoopbackServer server;
  std::vector<int> progress;  // the bar's value after each block
};

TEST_F(SearchRun, SuccessCleansThePageAndHandsItToTheResultsWindow) {
  // "Кино" in Windows-1251, in the URL and in the page.
  const std::string page = "<html>\xCA\xE8\xED\xEE\r\n" + Start + "advert" + End + "\r\n</html>";
  server.Answer(SearchPath, InBlocks(page, 3));
  Radio("bySingerButton")->click();
  Search(QStringLiteral("Кино 2"));
  ASSERT_TRUE(WaitForIdle());

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET http://" + std::string(SearchServerHost) +
                                  "/search.php?searchtype=singername&searchwhat=mp3&words="
                                  "\xCA\xE8\xED\xEE+2 HTTP/1.0");
  EXPECT_EQ(requests[0].Header("Host"), std::string(SearchServerHost));

  EXPECT_EQ(ResultBytes(), QByteArray::fromStdString("<html>\xCA\xE8\xED\xEE\r\n\r\n</html>"));
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Progress()->value(), 25);
  EXPECT_FALSE(Progress()->isVisibleTo(form.get()));
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(peers.results->isVisible());
  EXPECT_EQ(Combo()->currentText(), QString());
  EXPECT_EQ(Items(), QStringList{QStringLiteral("Кино 2")});
  EXPECT_TRUE(Radio("byNameButton")->isChecked());
  EXPECT_FALSE(Timer()->isActive());
}

// Without a notification area the main window is the way back: it stays
// beside the results window. Once a tray is adopted the hand-off hides it.
TEST_F(SearchRun, WithoutATrayTheMainWindowStaysBesideTheResults) {
  Destroy();
  Create(false);
  UseProxy(QStringLiteral("127.0.0.1"), server.Port());
  form->showSearch();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  server.Answer(SearchPath, ScriptedAnswer::Ok("<html>page</html>"));
  Search(QStringLiteral("калинка"));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(peers.results->isVisible());
  EXPECT_TRUE(form->isVisible());
  peers.results->close();
  EXPECT_TRUE(form->isVisible());

  form->adoptTray();
  Search(QStringLiteral("тройка"));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(peers.results->isVisible());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(SearchRun, ProgressStopsAtTheMaximum) {
  server.Answer(SearchPath, InBlocks(std::string(40, 'x'), 40));
  Search(QStringLiteral("q"));
  ASSERT_TRUE(WaitForIdle());
  ASSERT_GE(progress.size(), 26u) << "fewer blocks than sent";
  EXPECT_EQ(progress[24], 25);
  EXPECT_EQ(progress.back(), 25);
  EXPECT_EQ(ResultBytes(), QByteArray(40, 'x'));
}

TEST_F(SearchRun, ASecondSuccessReplacesTheWholeFile) {
  server.Answer(SearchPath, ScriptedAnswer::Ok("a much longer first page"));
  Search(QStringLiteral("first"));
  ASSERT_TRUE(WaitForIdle());
  form->showSearch();
  server.Answer(SearchPath, ScriptedAnswer::Ok("short"));
  Search(QStringLiteral("second"));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(ResultBytes(), QByteArray("short"));
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

struct FailureCase {
  const char* name;
  std::function<void()> arrange;  // sets the server or the proxy up
  const char16_t* message;                  // nullptr: the run ends silently
};

TEST_F(SearchRun, EveryFailingEndingReturnsToIdleWithItsMessageShownWhileBusy) {
  ClosedPort closed;
  const FailureCase cases[] = {
      {"status 404",
       [this] { server.Answer(SearchPath, ScriptedAnswer::Status(404, "gone")); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"status 500",
       [this] { server.Answer(SearchPath, ScriptedAnswer::Status(500)); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"connection refused",
       [this, &closed] { UseProxy(QStringLiteral("127.0.0.1"), closed.Port()); },
       u"Не удалось соединиться с сервером!"},
      {"no answer in time",
       [this] {
         form->httpClient().setTimeout(300);
         server.Answer(SearchPath, ScriptedAnswer::StallBeforeAnswer());
       },
       nullptr},
      {"answer stops halfway",
       [this] {
         form->httpClient().setTimeout(300);
         server.Answer(SearchPath, ScriptedAnswer::StallMidBody("half", 100));
       },
       nullptr},
      {"connection reset",
       [this] { server.Answer(SearchPath, ScriptedAnswer::ResetMidBody("half", 100)); },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeResultFile("previous page");
    UseProxy(QStringLiteral("127.0.0.1"), server.Port());
    form->httpClient().setTimeout(2000);
    c.arrange();
    std::vector<bool> busyWhileShown;
    MessageBoxCatcher catcher([&](const test::ShownBox&) {
      busyWhileShown.push_back(form->isBusy() && Timer()->isActive());
    });
    Search(QStringLiteral("q"));
    ASSERT_TRUE(WaitForIdle());
    if (c.message) {
      ASSERT_EQ(catcher.Boxes().size(), 1u);
      EXPECT_EQ(catcher.Boxes()[0].text, QString::fromUtf16(c.message));
      EXPECT_EQ(catcher.Boxes()[0].icon, QMessageBox::NoIcon);
      EXPECT_EQ(busyWhileShown, std::vector<bool>{true});
    } else {
      EXPECT_TRUE(catcher.Boxes().empty());
    }
    EXPECT_EQ(ResultBytes(), QByteArray("previous page"));  // no page written
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(peers.results->isVisible());
    EXPECT_FALSE(Progress()->isVisibleTo(form.get()));
    EXPECT_EQ(Combo()->currentText(), QString());
    EXPECT_TRUE(Items().contains(QStringLiteral("q")));
  }
}

TEST_F(SearchRun, AProxyNameThatCannotBeFoundIsTold) {
  if (!InvalidNamesFail()) GTEST_SKIP() << "this resolver answers every name";
  form->httpClient().setTimeout(10000);
  UseProxy(QStringLiteral("sonarix-test.invalid"), 3128);
  MessageBoxCatcher catcher;
  Search(QStringLiteral("q"));
  ASSERT_TRUE(WaitForIdle(15000));
  ASSERT_EQ(catcher.Boxes().size(), 1u);
  EXPECT_EQ(catcher.Boxes()[0].text, QStringLiteral("Сервер не найден!"));
}

TEST_F(SearchRun, ARunEndsInFullWhileTheWindowIsHidden) {
  server.Answer(SearchPath, ScriptedAnswer::OkInLockstep("one two", 2));
  Search(QStringLiteral("q"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.RequestCount() == 1; }, 5000));
  Q_EMIT Tray()->activated(QSystemTrayIcon::Trigger);  // hidden during the run
  EXPECT_FALSE(form->isVisible());
  server.Release();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(ResultBytes(), QByteArray("one two"));
  EXPECT_TRUE(peers.results->isVisible());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Tray()->icon().cacheKey(), form->idleIcon().cacheKey());
}

TEST_F(SearchRun, ExitDuringARunAbandonsIt) {
  server.Answer(SearchPath, ScriptedAnswer::OkInLockstep("one two", 2));
  MessageBoxCatcher catcher;
  QSignalSpy closed(form.get(), &MainWindow::closed);
  Search(QStringLiteral("q"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !progress.empty(); }, 5000));
  form->exitProgram();
  EXPECT_EQ(closed.count(), 1);
  // The request is dropped: the server sees its client go away.
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.ClientClosures() == 1; }, 5000));
  server.Release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.Boxes().empty());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_FALSE(peers.results->isVisible());
}

}  // namespace
}  // namespace sonarix
