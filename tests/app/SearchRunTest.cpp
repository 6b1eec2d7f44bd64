/*
 * Runs searches with the real fetch client against a loopback server that acts as its HTTP proxy,
 * first through the whole program window and then through the search run with no window. A test
 * scripts the server's answer, starts a search, lets the event loop turn until the run has ended,
 * and then compares the request line, the saved page and what was reported. The answer has to be
 * scripted before the search starts, and one sent in lockstep halts after a part until the server
 * is released. Failures are checked as closely as successes: one message or signal, and no page
 * written.
 */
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
#include "support/FileSizeLimit.h"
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

// Answers are scripted under the bare path, although the request line that reaches the server
// carries the whole URL.
const std::string kSearchPath = "/search.php";
// Kept as std::string so that the test pages can be joined with +. Cleaning removes both markers
// and the text between them.
const std::string kStart(kSectionStartMarker);
const std::string kEnd(kSectionEndMarker);

// The .invalid name needs a resolver that says "no such name".
bool invalidNamesFail() {
  // A function-local static, so the lookup runs once and its result serves later calls. Any
  // nonzero code counts as failing; a resolver that answers every name returns 0.
  static const bool kFail = [] {
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("sonarix-test.invalid", "80", nullptr, &found);
    // The pointer started as null and is filled in only by a successful lookup, whose list the
    // caller has to free.
    if (found) ::freeaddrinfo(found);
    return rc != 0;
  }();
  return kFail;
}

// The program with the real fetch client, whose requests go through the
// loopback server as their proxy: the request line carries the whole URL, so
// the server sees exactly what the search service would.
class MainWindowSearch : public test::ProgramFixture {
 protected:
  // The base SetUp() has to come first, because it makes the client and the form used here. The
  // proxy is set before any search can start, so no request goes out to the real service.
  void SetUp() override {
    ProgramFixture::SetUp();
    useProxy(QStringLiteral("127.0.0.1"), server_.port());
    http().setTimeout(2000);
    form_->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
    // Connected after the program's own handler: sees the bar as it has set it.
    QObject::connect(&http(), &HttpClient::bytesReceived,
                     [this] { progress_.push_back(progress()->value()); });
  }

  // The settings stay with the client until they are set again, so a test that points it at
  // another port has to point it back before the next search.
  void useProxy(const QString& host, int port) const {
    http().setProxy(host);
    http().setProxyPort(port);
  }

  // Takes the user's way, through the edit field and the button, and returns while the run is
  // still going. Follow it with waitForIdle(), or the checks come before the answer.
  void search(const QString& text) const {
    combo()->setEditText(text);
    button("searchButton")->click();
  }
  // An answer of `blocks` parts, each sent once the window has seen the one before.
  ScriptedAnswer inBlocks(const std::string& body, int blocks) {
    // This handler is connected after the one in SetUp(), so the bar's value is recorded before
    // the next part is let go. Call it once per test: a second connection would release twice for
    // each block.
    QObject::connect(&http(), &HttpClient::bytesReceived, [this] { server_.release(); });
    return ScriptedAnswer::okInLockstep(body, blocks);
  }
  // Turns the event loop while it waits and returns false if the window is still busy at the end.
  // The default is well above the client's 2000 ms timeout, so a run that times out still ends
  // within it.
  bool waitForIdle(int milliseconds = 10000) const {
    return QTest::qWaitFor([this] { return !form_->isBusy(); }, milliseconds);
  }
  QByteArray resultBytes() const {
    QFile file(resultPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  LoopbackServer server_;
  std::vector<int> progress_;  // the bar's value after each block
};

// The options dialog's accepted address is what the searches ask from then on,
// and what the About dialog names; one it refuses changes nothing.
TEST_F(MainWindowSearch, TheServiceAcceptedInTheOptionsDialogIsAskedFromTheNextSearch) {
  // The dialog works on the running program: no restart lies between closing it and the search
  // that must use the new address.
  OptionsDialog* dialog = options();
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // The dialog sets the proxy at its close: the loopback server's, again.
  dialog->findChild<QCheckBox*>(QStringLiteral("proxyCheckBox"))->setChecked(true);
  dialog->findChild<QLineEdit*>(QStringLiteral("proxyEdit"))->setText(QStringLiteral("127.0.0.1"));
  dialog->findChild<QLineEdit*>(QStringLiteral("portEdit"))
      ->setText(QString::number(server_.port()));
  auto* address = dialog->findChild<QLineEdit*>(QStringLiteral("addressEdit"));
  ASSERT_NE(address, nullptr);
  // Host and port without a scheme, the form the dialog accepts. The request goes to the proxy, so
  // this name need not resolve.
  address->setText(QStringLiteral("kitchen.local:8054"));
  dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
  ASSERT_FALSE(dialog->isVisible());

  server_.answer(kSearchPath, ScriptedAnswer::ok("<html></html>"));
  search(QStringLiteral("ab"));
  ASSERT_TRUE(waitForIdle());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line,
            "GET http://kitchen.local:8054/search.php?searchtype=songname&searchwhat=mp3&words=ab "
            "HTTP/1.0");
  EXPECT_EQ(requests[0].header("Host"), "kitchen.local:8054");
  EXPECT_EQ(about()->findChild<QLabel*>(QStringLiteral("siteLink"))->text(),
            QStringLiteral("kitchen.local:8054"));

  // Created before the click that brings the message up, so that the box is caught.
  MessageBoxCatcher refused;
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // With a scheme in front the address is refused: the dialog stays open with one message, and the
  // address accepted before must survive.
  address->setText(QStringLiteral("http://elsewhere"));
  dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_EQ(refused.boxes().size(), 1u);
  EXPECT_EQ(refused.boxes()[0].text, QStringLiteral("Неправильный адрес сервера поиска!"));
  // The first search succeeded and handed over to the results window, so the main window is
  // brought back for the second.
  form_->showSearch();
  server_.answer(kSearchPath, ScriptedAnswer::ok("<html></html>"));
  search(QStringLiteral("cd"));
  ASSERT_TRUE(waitForIdle());
  // The server's list grows over the whole test, so the second search is at index 1.
  requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Host"), "kitchen.local:8054") << "the accepted one still";
  EXPECT_EQ(about()->findChild<QLabel*>(QStringLiteral("siteLink"))->text(),
            QStringLiteral("kitchen.local:8054"));
}

// Follows one success from the request to the windows: three blocks arrive, the page is cleaned
// and saved, the results window takes over and the search form returns to its starting state.
TEST_F(MainWindowSearch, SuccessCleansThePageAndHandsItToTheResultsWindow) {
  // "Кино" in Windows-1251, in the URL and in the page.
  const std::string page = "<html>\xCA\xE8\xED\xEE\r\n" + kStart + "advert" + kEnd + "\r\n</html>";
  server_.answer(kSearchPath, inBlocks(page, 3));
  radio("bySingerButton")->click();
  search(QStringLiteral("Кино 2"));
  ASSERT_TRUE(waitForIdle());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Cyrillic letters go out as raw Windows-1251 bytes, not percent-escaped, and a space becomes a
  // plus: "Кино 2" is CA E8 ED EE, then "+2".
  EXPECT_EQ(requests[0].line, "GET http://" + std::string(kSearchServerHost) +
                                  "/search.php?searchtype=singername&searchwhat=mp3&words="
                                  "\xCA\xE8\xED\xEE+2 HTTP/1.0");
  EXPECT_EQ(requests[0].header("Host"), std::string(kSearchServerHost));

  // Only the marked section goes. The line breaks before and after it both stay, which leaves two
  // in a row.
  EXPECT_EQ(resultBytes(), QByteArray::fromStdString("<html>\xCA\xE8\xED\xEE\r\n\r\n</html>"));
  // One step for each block, so three blocks give 1, 2, 3; the success then takes the bar straight
  // to its maximum of 25.
  EXPECT_EQ(progress_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(progress()->value(), 25);
  // The form is hidden by now, so isVisible() would be false for the bar whatever its own state.
  // isVisibleTo() asks whether it would show with the form.
  EXPECT_FALSE(progress()->isVisibleTo(form_));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(results().isVisible());
  EXPECT_EQ(combo()->currentText(), QString());
  EXPECT_EQ(items(), QStringList{QStringLiteral("Кино 2")});
  // The singer button was chosen above, so this shows that the choice is reset along with the
  // text.
  EXPECT_TRUE(radio("byNameButton")->isChecked());
  EXPECT_FALSE(timer()->isActive());
}

// Without a notification area the main window is the way back: it stays
// beside the results window. Once a tray is adopted the hand-off hides it.
TEST_F(MainWindowSearch, WithoutATrayTheMainWindowStaysBesideTheResults) {
  // SetUp() has already made a program with a tray, so it is replaced by one without. The proxy
  // has to be set again for the new one.
  destroy();
  create(false);
  useProxy(QStringLiteral("127.0.0.1"), server_.port());
  form_->showSearch();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
  server_.answer(kSearchPath, ScriptedAnswer::ok("<html>page</html>"));
  search(QStringLiteral("калинка"));
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(results().isVisible());
  EXPECT_TRUE(form_->isVisible());
  results().hide();
  EXPECT_TRUE(form_->isVisible());

  // Adopting a tray changes the hand-off of the next search in the same running program. The
  // answer scripted above serves this search too.
  trayPart().adoptTray();
  search(QStringLiteral("тройка"));
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(results().isVisible());
  EXPECT_FALSE(form_->isVisible());
}

// Sends 40 blocks of one byte, more than the bar has steps.
TEST_F(MainWindowSearch, ProgressStopsAtTheMaximum) {
  server_.answer(kSearchPath, inBlocks(std::string(40, 'x'), 40));
  search(QStringLiteral("q"));
  ASSERT_TRUE(waitForIdle());
  // Blocks may be joined on their way, so the exact count is not fixed. At least 26 are needed for
  // the last value to lie beyond the step that reaches 25.
  ASSERT_GE(progress_.size(), 26u) << "fewer blocks than sent";
  // Index 24 is the 25th block, where single steps bring the bar to 25; the blocks after it must
  // leave it there.
  EXPECT_EQ(progress_[24], 25);
  EXPECT_EQ(progress_.back(), 25);
  EXPECT_EQ(resultBytes(), QByteArray(40, 'x'));
}

// The second page is shorter on purpose. Written over the first without truncating, it would leave
// "shorth longer first page" in the file.
TEST_F(MainWindowSearch, ASecondSuccessReplacesTheWholeFile) {
  server_.answer(kSearchPath, ScriptedAnswer::ok("a much longer first page"));
  search(QStringLiteral("first"));
  ASSERT_TRUE(waitForIdle());
  form_->showSearch();
  server_.answer(kSearchPath, ScriptedAnswer::ok("short"));
  search(QStringLiteral("second"));
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(resultBytes(), QByteArray("short"));
  // The history puts the latest query first.
  EXPECT_EQ(items(), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

struct FailureCase {
  const char* name;
  std::function<void()> arrange;  // sets the server or the proxy up
  const char16_t* message;        // nullptr: the run ends silently
};

// Runs all the failures through one window, one after another, so each also shows that the one
// before left the program able to search again.
TEST_F(MainWindowSearch, EveryFailingEndingReturnsToIdleWithItsMessageShownWhileBusy) {
  // Lives outside the table because a case captures it by reference and reads its port only when
  // the loop runs that case.
  ClosedPort closed;
  const FailureCase cases[] = {
      {"status 404", [this] { server_.answer(kSearchPath, ScriptedAnswer::status(404, "gone")); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"status 500", [this] { server_.answer(kSearchPath, ScriptedAnswer::status(500)); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"connection refused",
       [this, &closed] { useProxy(QStringLiteral("127.0.0.1"), closed.port()); },
       u"Не удалось соединиться с сервером!"},
      // Endings without an outcome event are told as failures too.
      {"no answer in time",
       [this] {
         // Shortened so that the case ends soon; the loop sets 2000 ms again before the next one.
         http().setTimeout(300);
         server_.answer(kSearchPath, ScriptedAnswer::stallBeforeAnswer());
       },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"answer stops halfway",
       [this] {
         http().setTimeout(300);
         server_.answer(kSearchPath, ScriptedAnswer::stallMidBody("half", 100));
       },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy resets the connection before the head",
       [this] { server_.answer(kSearchPath, ScriptedAnswer().pause(20).reset()); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy resets the connection after the head",
       [this] {
         // A reset can discard bytes the client has not read yet. The pause gives it time to take
         // in the head, which sets this case apart from the one before.
         server_.answer(kSearchPath,
                        ScriptedAnswer::raw(ScriptedAnswer::head(200, 100)).pause(50).reset());
       },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy resets the connection in the body",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::resetMidBody("half", 100)); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"proxy closes the connection before any byte",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::closeAtOnce()); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"answer cut inside its head",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::raw("HTTP/1.0 200 OK\r\n")); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
      {"status 304",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::raw(ScriptedAnswer::head(304, -1))); },
       u"Не удалось получить данные с сервера, повторите попытку!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that the check below can tell an untouched file from one that
    // was emptied, replaced or removed.
    writeResultFile("previous page");
    // Undoes what the case before may have changed, the port or the timeout. It has to come before
    // arrange(), whose own settings it would otherwise overwrite.
    useProxy(QStringLiteral("127.0.0.1"), server_.port());
    http().setTimeout(2000);
    c.arrange();
    std::vector<bool> busyWhileShown;
    // The callback notes the state at the moment a box is shown, which cannot be seen once the run
    // is over. A new catcher for each case starts its count of boxes at zero.
    MessageBoxCatcher catcher([&](const test::ShownBox&) {
      busyWhileShown.push_back(form_->isBusy() && timer()->isActive());
    });
    search(QStringLiteral("q"));
    ASSERT_TRUE(waitForIdle());
    if (c.message) {
      ASSERT_EQ(catcher.boxes().size(), 1u);
      EXPECT_EQ(catcher.boxes()[0].text, QString::fromUtf16(c.message));
      EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::NoIcon);
      // A single true entry means one box, shown while the form was busy and its timer still
      // running.
      EXPECT_EQ(busyWhileShown, std::vector<bool>{true});
    } else {
      EXPECT_TRUE(catcher.boxes().empty());
    }
    EXPECT_EQ(resultBytes(), QByteArray("previous page"));  // no page written
    EXPECT_TRUE(form_->isVisible());
    // Only a success hands over to the results window; after a failure the user stays at the
    // search form.
    EXPECT_FALSE(results().isVisible());
    EXPECT_FALSE(progress()->isVisibleTo(form_));
    EXPECT_EQ(combo()->currentText(), QString());
    // The edit field is cleared, yet the failed query stays in the list, ready to be chosen again.
    EXPECT_TRUE(items().contains(QStringLiteral("q")));
  }
}

// A page that cannot be written (no room left for it) fails the run as the
// network's failures do: the user is told while the window is busy, the query
// stays in the history and the previous page stays whole.
TEST_F(MainWindowSearch, APageThatCannotBeWrittenIsToldAndLeavesThePreviousPage) {
  writeResultFile("previous page");
  useProxy(QStringLiteral("127.0.0.1"), server_.port());
  server_.answer(kSearchPath, ScriptedAnswer::ok(std::string(4096, 'x')));
  std::vector<bool> busyWhileShown;
  MessageBoxCatcher catcher([&](const test::ShownBox&) {
    busyWhileShown.push_back(form_->isBusy() && timer()->isActive());
  });
  {
    // The page has 4096 bytes and the limit is 1024, so it cannot be written whole. The limit
    // lives only for this block, which waits for the run to end before lifting it.
    test::FileSizeLimit full(1024);
    ASSERT_TRUE(full.isSet());
    search(QStringLiteral("Калинка"));
    ASSERT_TRUE(waitForIdle());
  }
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("Не удалось сохранить страницу результатов!"));
  // The literal above pins the wording; this line ties it to the constant that the tests of the
  // run alone compare with.
  EXPECT_EQ(catcher.boxes()[0].text, SearchRun::kPageNotSavedMessage);
  EXPECT_EQ(catcher.boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(busyWhileShown, std::vector<bool>{true});
  EXPECT_EQ(resultBytes(), QByteArray("previous page"));
  // Hidden files are listed too, so that a temporary file with a leading dot would also be
  // noticed.
  EXPECT_EQ(QDir(QFileInfo(resultPath()).path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{u"temp.html"_s})
      << "nothing half-written is left beside it";
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(results().isVisible());
  EXPECT_TRUE(items().contains(QStringLiteral("Калинка")));
}

TEST_F(MainWindowSearch, AProxyNameThatCannotBeFoundIsTold) {
  if (!invalidNamesFail()) GTEST_SKIP() << "this resolver answers every name";
  // A resolver may take longer than 2000 ms to say no, and a timeout would end the run with a
  // different message. The wait below is longer still, at 15000 ms.
  http().setTimeout(10000);
  useProxy(QStringLiteral("sonarix-test.invalid"), 3128);
  MessageBoxCatcher catcher;
  search(QStringLiteral("q"));
  ASSERT_TRUE(waitForIdle(15000));
  ASSERT_EQ(catcher.boxes().size(), 1u);
  EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("Сервер не найден!"));
}

// Run by app_search_run_without_curl, with a libcurl.so.4 first on the library
// path that lacks libcurl's functions: no search can connect, and each says so.
TEST_F(MainWindowSearch, WithoutAUsableLibcurlEverySearchIsToldItCannotConnect) {
  if (qEnvironmentVariableIsEmpty("SONARIX_TEST_BROKEN_CURL"))
    GTEST_SKIP() << "runs with a broken libcurl only (app_search_run_without_curl)";
  // Two runs, because the first failure must not change how the second one ends.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    MessageBoxCatcher catcher;
    search(QStringLiteral("q%1").arg(run));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("Не удалось соединиться с сервером!"));
    EXPECT_EQ(combo()->currentText(), QString());
    EXPECT_TRUE(items().contains(QStringLiteral("q%1").arg(run)));
  }
  // The proxy was set and listening, so zero requests shows that the runs failed before anything
  // was sent.
  EXPECT_EQ(server_.requestCount(), 0);
}

TEST_F(MainWindowSearch, ARunEndsInFullWhileTheWindowIsHidden) {
  // Without inBlocks() nothing releases the second part by itself, so the run stays open until the
  // test calls release().
  server_.answer(kSearchPath, ScriptedAnswer::okInLockstep("one two", 2));
  search(QStringLiteral("q"));
  // Waits until the request has arrived, so that the window is hidden in the middle of a run and
  // not before it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return server_.requestCount() == 1; }, 5000));
  Q_EMIT tray()->activated(QSystemTrayIcon::Trigger);  // hidden during the run
  EXPECT_FALSE(form_->isVisible());
  server_.release();
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(resultBytes(), QByteArray("one two"));
  EXPECT_TRUE(results().isVisible());
  EXPECT_FALSE(form_->isVisible());
  // QIcon has no equality operator; equal cache keys show that the tray is back to its idle icon.
  EXPECT_EQ(tray()->icon().cacheKey(), trayPart().idleIcon().cacheKey());
}

// Leaves the program in the middle of an answer. The run must end without a message, a page or a
// results window.
TEST_F(MainWindowSearch, ExitDuringARunAbandonsIt) {
  server_.answer(kSearchPath, ScriptedAnswer::okInLockstep("one two", 2));
  MessageBoxCatcher catcher;
  QSignalSpy closed(&exit(), &ExitSteps::finished);
  search(QStringLiteral("q"));
  // The first block has to be in before the exit, or the test would not cover an answer already
  // under way.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !progress_.empty(); }, 5000));
  exit().exitProgram();
  // Counted with no turn of the event loop in between, so finished must be emitted before
  // exitProgram() returns.
  EXPECT_EQ(closed.count(), 1);
  // The request is dropped: the server sees its client go away.
  ASSERT_TRUE(QTest::qWaitFor([this] { return server_.clientClosures() == 1; }, 5000));
  // The rest of the answer is let go only after the client has left, and pending events are then
  // handled, so that a late reaction would show in the checks below.
  server_.release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(catcher.boxes().empty());
  // This test never wrote a result file, so one found here could only come from the abandoned run.
  EXPECT_FALSE(QFile::exists(resultPath()));
  EXPECT_FALSE(results().isVisible());
}

// The search run alone: no window, the real client, the loopback server as the
// proxy. What it reports, in order, for each way a run can end.
class SearchRunAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    http_.setProxy(QStringLiteral("127.0.0.1"));
    http_.setProxyPort(server_.port());
    http_.setTimeout(2000);
    // The directory is given with its closing slash; the file name temp.html follows it.
    run_.setResultDirectory(dir_.path() + u'/');
  }
  // The signals' names in the order they came, with their argument if any.
  QStringList reports() const { return log_; }
  // Returns at once if ended_ is still true from an earlier run, so a test that runs several
  // searches clears it before each start.
  bool waitForEnding() {
    return QTest::qWaitFor([this] { return ended_; }, 10000);
  }
  // Call it once per test, before the first start. A second call would connect every signal again
  // and log each report twice.
  void record() {
    QObject::connect(&run_, &SearchRun::progressed, [this] { add(u"progressed"_s); });
    QObject::connect(&run_, &SearchRun::pageReceived, [this] { add(u"pageReceived"_s); });
    QObject::connect(&run_, &SearchRun::pageSaved, [this](const QString& path) {
      add(u"pageSaved "_s + QFileInfo(path).fileName());
      ended_ = true;
    });
    QObject::connect(&run_, &SearchRun::failed, [this](const QString& message) {
      add(u"failed "_s + message);
      ended_ = true;
    });
  }
  // How many blocks an answer arrives in is not fixed, so "progressed" directly after "progressed"
  // is dropped. Other reports are kept even when repeated, so a second failure would stay visible.
  void add(const QString& report) {
    if (log_.isEmpty() || log_.back() != report || report != u"progressed"_s) log_.append(report);
  }
  QByteArray resultBytes() const {
    QFile file(run_.resultFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir dir_;
  LoopbackServer server_;
  HttpClient http_{QStringLiteral(SONARIX_TEST_FETCH_PROGRAM)};
  // Built on http_ and therefore declared after it: members are made in this order and destroyed
  // in reverse, so the client outlives the run.
  SearchRun run_{http_};
  QStringList log_;  // repeated "progressed" reports counted once
  bool ended_ = false;
};

TEST_F(SearchRunAlone, ComposesTheRequestAndSavesTheCleanedPage) {
  record();
  server_.answer(kSearchPath,
                 ScriptedAnswer::ok("<p>\xCA\xE8\xED\xEE" + kStart + "advert" + kEnd + "</p>"));
  ASSERT_TRUE(
      run_.start(QStringLiteral("Кино"), SearchMode::ForWords, SearchCategory::WhereAccords));
  ASSERT_TRUE(waitForEnding());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // ForWords becomes searchtype=words and WhereAccords becomes searchwhat=chords; the window tests
  // above cover songname, singername and mp3.
  EXPECT_EQ(requests[0].line, "GET http://" + std::string(kSearchServerHost) +
                                  "/search.php?searchtype=words&searchwhat=chords&words="
                                  "\xCA\xE8\xED\xEE HTTP/1.0");
  // The order matters as well: pageReceived comes before pageSaved, and both follow the progress.
  EXPECT_EQ(reports(), (QStringList{u"progressed"_s, u"pageReceived"_s, u"pageSaved temp.html"_s}));
  EXPECT_EQ(resultBytes(), QByteArray("<p>\xCA\xE8\xED\xEE</p>"));
  EXPECT_EQ(run_.resultFilePath(), dir_.path() + u"/temp.html"_s);
}

// Of the refusing statuses tried here, 401 has a message of its own, while 403 and 404 share the
// general one.
TEST_F(SearchRunAlone, EachEndingHasItsOneOutcome) {
  ClosedPort closed;
  const struct {
    const char* name;
    std::function<void()> arrange;
    QString outcome;
  } cases[] = {
      {"status 404", [this] { server_.answer(kSearchPath, ScriptedAnswer::status(404, "gone")); },
       u"failed "_s + SearchRun::kFailureMessage},
      {"status 401: the key is not taken",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::status(401, "key")); },
       u"failed "_s + SearchRun::kKeyRefusedMessage},
      {"status 403", [this] { server_.answer(kSearchPath, ScriptedAnswer::status(403, "far")); },
       u"failed "_s + SearchRun::kFailureMessage},
      {"connection refused", [this, &closed] { http_.setProxyPort(closed.port()); },
       u"failed "_s + SearchRun::kConnectionFailedMessage},
      {"no answer in time",
       [this] {
         http_.setTimeout(300);
         server_.answer(kSearchPath, ScriptedAnswer::stallBeforeAnswer());
       },
       u"failed "_s + SearchRun::kFailureMessage},
      // Endings with no outcome event of their own are told by how far they got.
      {"reset in the body",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::resetMidBody("<p>half", 1000)); },
       u"failed "_s + SearchRun::kFailureMessage},
      {"closed before the head",
       [this] { server_.answer(kSearchPath, ScriptedAnswer::closeAtOnce()); },
       u"failed "_s + SearchRun::kFailureMessage},
  };
  // Connected once, outside the loop; the loop clears the log instead of connecting again.
  record();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both have to be reset before the start. With ended_ left true the wait would return at once
    // and the log would be read too early.
    log_.clear();
    ended_ = false;
    http_.setProxyPort(server_.port());
    http_.setTimeout(2000);
    c.arrange();
    ASSERT_TRUE(run_.start(QStringLiteral("q"), SearchMode::ForName, SearchCategory::WhereMP3));
    ASSERT_TRUE(waitForEnding());
    // One more pass over pending events, so that a second ending already queued would be logged
    // last and fail the comparison.
    QCoreApplication::processEvents();
    ASSERT_FALSE(log_.isEmpty());
    // Only the last entry is compared, since a case that gets part of its body may report progress
    // first.
    EXPECT_EQ(log_.back(), c.outcome);
    EXPECT_FALSE(log_.contains(u"pageReceived"_s));
    EXPECT_EQ(resultBytes(), QByteArray("<missing>"));
  }
  // The cases compare with the constants themselves and would not notice a changed text, so the
  // wording is pinned here. The first and the last of these three are not reached by any case
  // above.
  EXPECT_EQ(SearchRun::kHostNotFoundMessage, QStringLiteral("Сервер не найден!"));
  EXPECT_EQ(SearchRun::kKeyRefusedMessage, QStringLiteral("Сервер поиска не принял ключ доступа!"));
  EXPECT_EQ(SearchRun::kAnotherUsersServerMessage,
            QStringLiteral("Сервер поиска на этом компьютере запущен другим пользователем!"));
}

TEST_F(SearchRunAlone, APageThatCannotBeWrittenFailsTheRun) {
  record();
  // A directory in the file's place stops the write even for root, whom missing permissions would
  // not.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("temp.html")));  // cannot be written
  server_.answer(kSearchPath, ScriptedAnswer::ok("page"));
  ASSERT_TRUE(run_.start(QStringLiteral("q"), SearchMode::ForName, SearchCategory::WhereMP3));
  ASSERT_TRUE(waitForEnding());
  QCoreApplication::processEvents();
  EXPECT_EQ(log_.back(), u"failed "_s + SearchRun::kPageNotSavedMessage);
  // In a successful run pageReceived precedes pageSaved; its absence here shows that it waits for
  // the page to be written.
  EXPECT_FALSE(log_.contains(u"pageReceived"_s)) << "no page saved, none received";
  EXPECT_TRUE(QFileInfo(run_.resultFilePath()).isDir());
}

TEST_F(SearchRunAlone, AnAbandonedRunReportsNothingMore) {
  record();
  server_.answer(kSearchPath, ScriptedAnswer::okInLockstep("one two", 2));
  ASSERT_TRUE(run_.start(QStringLiteral("q"), SearchMode::ForName, SearchCategory::WhereMP3));
  ASSERT_TRUE(QTest::qWaitFor([this] { return log_.contains(u"progressed"_s); }, 5000));
  // Called after the first part and before the second, while the run still has both data and an
  // ending to report.
  run_.abandon();
  ASSERT_TRUE(QTest::qWaitFor([this] { return server_.clientClosures() == 1; }, 5000));
  server_.release();
  QCoreApplication::processEvents();
  // The whole log is compared, so a "failed" caused by dropping the connection would show as well.
  EXPECT_EQ(reports(), QStringList{u"progressed"_s});
  EXPECT_EQ(resultBytes(), QByteArray("<missing>"));
}

}  // namespace
}  // namespace sonarix
