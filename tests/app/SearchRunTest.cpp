#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <netdb.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "MarkedSections.h"
#include "ProgramFixture.h"
#include "SearchRun.h"
#include "SearchServer.h"
#include "support/ClosedPort.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedAnswer.h"

namespace sonarix {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::ClosedPort;
using test::LoopbackServer;
using test::MessageBoxCatcher;
using test::ScriptedAnswer;

const std::string SearchPath = "/search.php";
const std::string Start(kSectionStartMarker);
const std::string End(kSectionEndMarker);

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

// The program with the real fetch client, whose requests go through the
// loopback server as their proxy: the request line carries the whole URL, so
// the server sees exactly what the search service would.
class MainWindowSearch : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    UseProxy(QStringLiteral("127.0.0.1"), server.port());
    Http().setTimeout(2000);
    form->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Connected after the program's own handler: sees the bar as it has set it.
    QObject::connect(&Http(), &HttpClient::bytesReceived,
                     [this] { progress.push_back(Progress()->value()); });
  }

  void UseProxy(const QString& host, int port) const {
    Http().setProxy(host);
    Http().setProxyPort(port);
  }

  void Search(const QString& text) const {
    Combo()->setEditText(text);
    Button("searchButton")->click();
  }
  // An answer of `blocks` parts, each sent once the window has seen the one before.
  ScriptedAnswer InBlocks(const std::string& body, int blocks) {
    QObject::connect(&Http(), &HttpClient::bytesReceived, [this] { server.release(); });
    return ScriptedAnswer::okInLockstep(body, blocks);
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

// The options dialog's accepted address is what the searches ask from then on,
// and what the About dialog names; one it refuses changes nothing.
TEST_F(MainWindowSearch, TheServiceAcceptedInTheOptionsDialogIsAskedFromTheNextSearch) {
  OptionsDialog* options = Options();
  options->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
  // The dialog sets the proxy at its close: the loopback server's, again.
  options->findChild<QCheckBox*>(QStringLiteral("proxyCheckBox"))->setChecked(true);
  options->findChild<QLineEdit*>(QStringLiteral("proxyEdit"))->setText(QStringLiteral("127.0.0.1"));
  options->findChild<QLineEdit*>(QStringLiteral("portEdit"))
      ->setText(QString::number(server.port()));
  auto* address = options->findChild<QLineEdit*>(QStringLiteral("addressEdit"));
  ASSERT_NE(address, nullptr);
  address->setText(QStringLiteral("kitchen.local:8054"));
  options->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
  ASSERT_FALSE(options->isVisible());

  server.answer(SearchPath, ScriptedAnswer::ok("<html></html>"));
  Search(QStringLiteral("ab"));
  ASSERT_TRUE(WaitForIdle());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line,
            "GET http://kitchen.local:8054/search.php?searchtype=songname&searchwhat=mp3&words=ab "
            "HTTP/1.0");
  EXPECT_EQ(requests[0].header("Host"), "kitchen.local:8054");
  EXPECT_EQ(About()->findChild<QLabel*>(QStringLiteral("siteLink"))->text(),
            QStringLiteral("kitchen.local:8054"));

  MessageBoxCatcher refused;
  options->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
  address->setText(QStringLiteral("http://elsewhere"));
  options->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
  EXPECT_TRUE(options->isVisible());
  ASSERT_EQ(refused.Boxes().size(), 1u);
  EXPECT_EQ(refused.Boxes()[0].text, QStringLiteral("Неправильный адрес сервера поиска!"));
  form->showSearch();
  server.answer(SearchPath, ScriptedAnswer::ok("<html></html>"));
  Search(QStringLiteral("cd"));
  ASSERT_TRUE(WaitForIdle());
  requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Host"), "kitchen.local:8054") << "the accepted one still";
  EXPECT_EQ(About()->findChild<QLabel*>(QStringLiteral("siteLink"))->text(),
            QStringLiteral("kitchen.local:8054"));
}

TEST_F(MainWindowSearch, SuccessCleansThePageAndHandsItToTheResultsWindow) {
  // "Кино" in Windows-1251, in the URL and in the page.
  const std::string page = "<html>\xCA\xE8\xED\xEE\r\n" + Start + "advert" + End + "\r\n</html>";
  server.answer(SearchPath, InBlocks(page, 3));
  Radio("bySingerButton")->click();
  Search(QStringLiteral("Кино 2"));
  ASSERT_TRUE(WaitForIdle());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET http://" + std::string(kSearchServerHost) +
                                  "/search.php?searchtype=singername&searchwhat=mp3&words="
                                  "\xCA\xE8\xED\xEE+2 HTTP/1.0");
  EXPECT_EQ(requests[0].header("Host"), std::string(kSearchServerHost));

  EXPECT_EQ(ResultBytes(), QByteArray::fromStdString("<html>\xCA\xE8\xED\xEE\r\n\r\n</html>"));
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Progress()->value(), 25);
  EXPECT_FALSE(Progress()->isVisibleTo(form));
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Results().isVisible());
  EXPECT_EQ(Combo()->currentText(), QString());
  EXPECT_EQ(Items(), QStringList{QStringLiteral("Кино 2")});
  EXPECT_TRUE(Radio("byNameButton")->isChecked());
  EXPECT_FALSE(Timer()->isActive());
}

// Without a notification area the main window is the way back: it stays
// beside the results window. Once a tray is adopted the hand-off hides it.
TEST_F(MainWindowSearch, WithoutATrayTheMainWindowStaysBesideTheResults) {
  Destroy();
  Create(false);
  UseProxy(QStringLiteral("127.0.0.1"), server.port());
  form->showSearch();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  server.answer(SearchPath, ScriptedAnswer::ok("<html>page</html>"));
  Search(QStringLiteral("калинка"));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(Results().isVisible());
  EXPECT_TRUE(form->isVisible());
  Results().hide();
  EXPECT_TRUE(form->isVisible());

  TrayPart().adoptTray();
  Search(QStringLiteral("тройка"));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(Results().isVisible());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowSearch, ProgressStopsAtTheMaximum) {
  server.answer(SearchPath, InBlocks(std::string(40, 'x'), 40));
  Search(QStringLiteral("q"));
  ASSERT_TRUE(WaitForIdle());
  ASSERT_GE(progress.size(), 26u) << "fewer blocks than sent";
  EXPECT_EQ(progress[24], 25);
  EXPECT_EQ(progress.back(), 25);
  EXPECT_EQ(ResultBytes(), QByteArray(40, 'x'));
}

TEST_F(MainWindowSearch, ASecondSuccessReplacesTheWholeFile) {
  server.answer(SearchPath, ScriptedAnswer::ok("a much longer first page"));
  Search(QStringLiteral("first"));
  ASSERT_TRUE(WaitForIdle());
  form->showSearch();
  server.answer(SearchPath, ScriptedAnswer::ok("short"));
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

TEST_F(MainWindowSearch, EveryFailingEndingReturnsToIdleWithItsMessageShownWhileBusy) {
  ClosedPort closed;
  const FailureCase cases[] = {
      {"status 404",
       [this] { server.answer(SearchPath, ScriptedAnswer::status(404, "gone")); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"status 500",
       [this] { server.answer(SearchPath, ScriptedAnswer::status(500)); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"connection refused",
       [this, &closed] { UseProxy(QStringLiteral("127.0.0.1"), closed.port()); },
       u"Не удалось соединиться с сервером!"},
      // Endings without an outcome event are told as failures too.
      {"no answer in time",
       [this] {
         Http().setTimeout(300);
         server.answer(SearchPath, ScriptedAnswer::stallBeforeAnswer());
       },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"answer stops halfway",
       [this] {
         Http().setTimeout(300);
         server.answer(SearchPath, ScriptedAnswer::stallMidBody("half", 100));
       },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy resets the connection before the head",
       [this] { server.answer(SearchPath, ScriptedAnswer().pause(20).reset()); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy resets the connection after the head",
       [this] {
         server.answer(SearchPath,
                       ScriptedAnswer::raw(ScriptedAnswer::head(200, 100)).pause(50).reset());
       },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy resets the connection in the body",
       [this] { server.answer(SearchPath, ScriptedAnswer::resetMidBody("half", 100)); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy closes the connection before any byte",
       [this] { server.answer(SearchPath, ScriptedAnswer::closeAtOnce()); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"answer cut inside its head",
       [this] { server.answer(SearchPath, ScriptedAnswer::raw("HTTP/1.0 200 OK\r\n")); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"status 304",
       [this] { server.answer(SearchPath, ScriptedAnswer::raw(ScriptedAnswer::head(304, -1))); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeResultFile("previous page");
    UseProxy(QStringLiteral("127.0.0.1"), server.port());
    Http().setTimeout(2000);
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
    EXPECT_FALSE(Results().isVisible());
    EXPECT_FALSE(Progress()->isVisibleTo(form));
    EXPECT_EQ(Combo()->currentText(), QString());
    EXPECT_TRUE(Items().contains(QStringLiteral("q")));
  }
}

TEST_F(MainWindowSearch, AProxyNameThatCannotBeFoundIsTold) {
  if (!InvalidNamesFail()) GTEST_SKIP() << "this resolver answers every name";
  Http().setTimeout(10000);
  UseProxy(QStringLiteral("sonarix-test.invalid"), 3128);
  MessageBoxCatcher catcher;
  Search(QStringLiteral("q"));
  ASSERT_TRUE(WaitForIdle(15000));
  ASSERT_EQ(catcher.Boxes().size(), 1u);
  EXPECT_EQ(catcher.Boxes()[0].text, QStringLiteral("Сервер не найден!"));
}

// Run by app_search_run_without_curl, with a libcurl.so.4 first on the library
// path that lacks libcurl's functions: no search can connect, and each says so.
TEST_F(MainWindowSearch, WithoutAUsableLibcurlEverySearchIsToldItCannotConnect) {
  if (qEnvironmentVariableIsEmpty("SONARIX_TEST_BROKEN_CURL"))
    GTEST_SKIP() << "runs with a broken libcurl only (app_search_run_without_curl)";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    MessageBoxCatcher catcher;
    Search(QStringLiteral("q%1").arg(run));
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, QStringLiteral("Не удалось соединиться с сервером!"));
    EXPECT_EQ(Combo()->currentText(), QString());
    EXPECT_TRUE(Items().contains(QStringLiteral("q%1").arg(run)));
  }
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(MainWindowSearch, ARunEndsInFullWhileTheWindowIsHidden) {
  server.answer(SearchPath, ScriptedAnswer::okInLockstep("one two", 2));
  Search(QStringLiteral("q"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.requestCount() == 1; }, 5000));
  Q_EMIT Tray()->activated(QSystemTrayIcon::Trigger);  // hidden during the run
  EXPECT_FALSE(form->isVisible());
  server.release();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(ResultBytes(), QByteArray("one two"));
  EXPECT_TRUE(Results().isVisible());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Tray()->icon().cacheKey(), TrayPart().idleIcon().cacheKey());
}

TEST_F(MainWindowSearch, ExitDuringARunAbandonsIt) {
  server.answer(SearchPath, ScriptedAnswer::okInLockstep("one two", 2));
  MessageBoxCatcher catcher;
  QSignalSpy closed(&Exit(), &ExitSteps::finished);
  Search(QStringLiteral("q"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !progress.empty(); }, 5000));
  Exit().exitProgram();
  EXPECT_EQ(closed.count(), 1);
  // The request is dropped: the server sees its client go away.
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.clientClosures() == 1; }, 5000));
  server.release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.Boxes().empty());
  EXPECT_FALSE(QFile::exists(ResultPath()));
  EXPECT_FALSE(Results().isVisible());
}

// The search run alone: no window, the real client, the loopback server as the
// proxy. What it reports, in order, for each way a run can end.
class SearchRunAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    http.setProxy(QStringLiteral("127.0.0.1"));
    http.setProxyPort(server.port());
    http.setTimeout(2000);
    run.setResultDirectory(dir.path() + u'/');
  }
  // The signals' names in the order they came, with their argument if any.
  QStringList Reports() const { return log; }
  bool WaitForEnding() {
    return QTest::qWaitFor([this] { return ended; }, 10000);
  }
  void Record() {
    QObject::connect(&run, &SearchRun::progressed, [this] { Add(u"progressed"_s); });
    QObject::connect(&run, &SearchRun::pageReceived, [this] { Add(u"pageReceived"_s); });
    QObject::connect(&run, &SearchRun::pageSaved, [this](const QString& path) {
      Add(u"pageSaved "_s + QFileInfo(path).fileName());
      ended = true;
    });
    QObject::connect(&run, &SearchRun::failed, [this](const QString& message) {
      Add(u"failed "_s + message);
      ended = true;
    });
  }
  void Add(const QString& report) {
    if (log.isEmpty() || log.back() != report || report != u"progressed"_s) log.append(report);
  }
  QByteArray ResultBytes() const {
    QFile file(run.resultFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir dir;
  LoopbackServer server;
  HttpClient http{QStringLiteral(SONARIX_TEST_FETCH_PROGRAM)};
  SearchRun run{http};
  QStringList log;  // repeated "progressed" reports counted once
  bool ended = false;
};

TEST_F(SearchRunAlone, ComposesTheRequestAndSavesTheCleanedPage) {
  Record();
  server.answer(SearchPath, ScriptedAnswer::ok("<p>\xCA\xE8\xED\xEE" + Start + "advert" + End + "</p>"));
  ASSERT_TRUE(run.start(QStringLiteral("Кино"), SearchMode::ForWords, SearchCategory::WhereAccords));
  ASSERT_TRUE(WaitForEnding());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET http://" + std::string(kSearchServerHost) +
                                  "/search.php?searchtype=words&searchwhat=chords&words="
                                  "\xCA\xE8\xED\xEE HTTP/1.0");
  EXPECT_EQ(Reports(), (QStringList{u"progressed"_s, u"pageReceived"_s, u"pageSaved temp.html"_s}));
  EXPECT_EQ(ResultBytes(), QByteArray("<p>\xCA\xE8\xED\xEE</p>"));
  EXPECT_EQ(run.resultFilePath(), dir.path() + u"/temp.html"_s);
}

TEST_F(SearchRunAlone, EachEndingHasItsOneOutcome) {
  ClosedPort closed;
  const struct {
    const char* name;
    std::function<void()> arrange;
    QString outcome;
  } cases[] = {
      {"status 404", [this] { server.answer(SearchPath, ScriptedAnswer::status(404, "gone")); },
       u"failed "_s + SearchRun::kFailureMessage},
      {"status 401: the key is not taken",
       [this] { server.answer(SearchPath, ScriptedAnswer::status(401, "key")); },
       u"failed "_s + SearchRun::kKeyRefusedMessage},
      {"status 403", [this] { server.answer(SearchPath, ScriptedAnswer::status(403, "far")); },
       u"failed "_s + SearchRun::kFailureMessage},
      {"connection refused", [this, &closed] { http.setProxyPort(closed.port()); },
       u"failed "_s + SearchRun::kConnectionFailedMessage},
      {"no answer in time",
       [this] {
         http.setTimeout(300);
         server.answer(SearchPath, ScriptedAnswer::stallBeforeAnswer());
       },
       u"failed "_s + SearchRun::kFailureMessage},
      // Endings with no outcome event of their own are told by how far they got.
      {"reset in the body",
       [this] { server.answer(SearchPath, ScriptedAnswer::resetMidBody("<p>half", 1000)); },
       u"failed "_s + SearchRun::kFailureMessage},
      {"closed before the head",
       [this] { server.answer(SearchPath, ScriptedAnswer::closeAtOnce()); },
       u"failed "_s + SearchRun::kFailureMessage},
  };
  Record();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ended = false;
    http.setProxyPort(server.port());
    http.setTimeout(2000);
    c.arrange();
    ASSERT_TRUE(run.start(QStringLiteral("q"), SearchMode::ForName, SearchCategory::WhereMP3));
    ASSERT_TRUE(WaitForEnding());
    QCoreApplication::processEvents();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.back(), c.outcome);
    EXPECT_FALSE(log.contains(u"pageReceived"_s));
    EXPECT_EQ(ResultBytes(), QByteArray("<missing>"));
  }
  EXPECT_EQ(SearchRun::kHostNotFoundMessage, QStringLiteral("Сервер не найден!"));
  EXPECT_EQ(SearchRun::kKeyRefusedMessage, QStringLiteral("Сервер поиска не принял ключ доступа!"));
  EXPECT_EQ(SearchRun::kAnotherUsersServerMessage,
            QStringLiteral("Сервер поиска на этом компьютере запущен другим пользователем!"));
}

TEST_F(SearchRunAlone, APageThatCannotBeWrittenEndsTheRunSilently) {
  Record();
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("temp.html")));  // cannot be written
  server.answer(SearchPath, ScriptedAnswer::ok("page"));
  ASSERT_TRUE(run.start(QStringLiteral("q"), SearchMode::ForName, SearchCategory::WhereMP3));
  ASSERT_TRUE(QTest::qWaitFor([this] { return log.contains(u"pageReceived"_s); }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(log.back(), u"pageReceived"_s) << "no page saved, nothing more reported";
}

TEST_F(SearchRunAlone, AnAbandonedRunReportsNothingMore) {
  Record();
  server.answer(SearchPath, ScriptedAnswer::okInLockstep("one two", 2));
  ASSERT_TRUE(run.start(QStringLiteral("q"), SearchMode::ForName, SearchCategory::WhereMP3));
  ASSERT_TRUE(QTest::qWaitFor([this] { return log.contains(u"progressed"_s); }, 5000));
  run.abandon();
  ASSERT_TRUE(QTest::qWaitFor([this] { return server.clientClosures() == 1; }, 5000));
  server.release();
  QCoreApplication::processEvents();
  EXPECT_EQ(Reports(), QStringList{u"progressed"_s});
  EXPECT_EQ(ResultBytes(), QByteArray("<missing>"));
}

}  // namespace
}  // namespace sonarix
