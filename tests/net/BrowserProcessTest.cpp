// The browser process's client (the tray program's side of the results window)
// with the real browser process (drawn on the offscreen platform): the pages it
// is sent, the window's state as reported, the process's life and end, and what
// a hostile page can do to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "BrowserClient.h"
#include "BrowserProtocol.h"
#include "support/BrowserHome.h"
#include "support/LoopbackServer.h"
#include "support/MediaSite.h"

namespace sonarix {
namespace {

constexpr int kWaitMs = 30000;

// Whether process pid exists at all (a zombie counts).
bool processExists(qint64 pid) {
  return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The files under folder, with their sizes.
std::vector<std::string> filesUnder(const QString& folder) {
  std::vector<std::string> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.push_back(path.toStdString() + " (" + std::to_string(QFileInfo(path).size()) + " bytes)");
  }
  return files;
}

class BrowserProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    test::useBrowserHome(home_);
    connect();
  }
  void TearDown() override { results_.stop(); }

  void connect() {
    QObject::connect(&results_, &BrowserClient::reported, &results_,
                     [this](const HelperMessage& report) { reports_.push_back(report); });
  }

  QString writePage(const QString& name, const QString& html) {
    const QString path = home_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    return path;
  }

  // Waits for a report of verb (with argument, when given) after the first `after` reports.
  bool waitForReport(std::string_view verb, std::size_t after = 0, std::string_view argument = {}) {
    return QTest::qWaitFor(
        [&] {
          for (std::size_t i = after; i < reports_.size(); ++i)
            if (reports_[i].verb == verb && (argument.empty() || reports_[i].argument == argument))
              return true;
          return false;
        },
        kWaitMs);
  }

  // Sends the page and shows the window, as the hand-off does; waits until loaded.
  bool showPage(const QString& path) {
    const std::size_t before = reports_.size();
    results_.navigate(path);
    if (!results_.isVisible()) results_.show();
    return waitForReport(browser_report::kLoaded, before);
  }

  QTemporaryDir home_;
  BrowserClient results_{QStringLiteral(SONARIX_TEST_BROWSER_PROGRAM)};
  std::vector<HelperMessage> reports_;
};

TEST_F(BrowserProcess, ShowsThePageReportsItsStateAndEndsWhenAsked) {
  EXPECT_FALSE(results_.isRunning());
  ASSERT_TRUE(
      showPage(writePage(QStringLiteral("temp.html"), QStringLiteral("<title>one</title>"))));
  ASSERT_TRUE(waitForReport(browser_report::kShown));
  EXPECT_EQ(reports_.front().verb, browser_report::kReady);
  EXPECT_TRUE(results_.isVisible());
  const qint64 pid = results_.processId();
  ASSERT_GT(pid, 0);

  // Hidden as the close box hides it: reported, and the page stays.
  const std::size_t before = reports_.size();
  results_.hide();
  ASSERT_TRUE(waitForReport(browser_report::kHidden, before));
  EXPECT_FALSE(results_.isVisible());
  EXPECT_TRUE(results_.isRunning());

  QElapsedTimer stopping;
  stopping.start();
  results_.stop();
  EXPECT_LT(stopping.elapsed(), 2 * BrowserClient::kQuitWaitMs + 1000);
  EXPECT_FALSE(results_.isRunning());
  EXPECT_FALSE(processExists(pid)) << "not reaped";
}

TEST_F(BrowserProcess, AKilledBrowserTakesNothingWithItAndTheNextPageStartsANewOne) {
  const QString page =
      writePage(QStringLiteral("temp.html"), QStringLiteral("<title>page</title>"));
  ASSERT_TRUE(showPage(page));
  const qint64 first = results_.processId();
  QSignalSpy ended(&results_, &BrowserClient::ended);
  ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_FALSE(results_.isRunning());
  EXPECT_FALSE(results_.isVisible()) << "a window that is gone is not visible";
  QTest::qWait(100);
  EXPECT_FALSE(processExists(first)) << "a zombie stays";

  const std::size_t before = reports_.size();
  ASSERT_TRUE(showPage(page));
  EXPECT_TRUE(waitForReport(browser_report::kShown, before)) << "the new window is shown";
  EXPECT_NE(results_.processId(), first);
}

// Its use (the window shown) is told as it changes; released, it is asked to
// end and not waited for, and prepare() starts the next one.
TEST_F(BrowserProcess, EndsWhenReleasedAndStartsAgainWhenPrepared) {
  std::vector<bool> uses;
  QObject::connect(&results_, &BrowserClient::inUseChanged, &results_,
                   [&uses](bool inUse) { uses.push_back(inUse); });
  ASSERT_TRUE(showPage(writePage(QStringLiteral("temp.html"), QStringLiteral("<title>x</title>"))));
  EXPECT_TRUE(results_.isInUse());
  const std::size_t before = reports_.size();
  results_.hide();
  ASSERT_TRUE(waitForReport(browser_report::kHidden, before));
  EXPECT_FALSE(results_.isInUse());
  EXPECT_EQ(uses, (std::vector<bool>{true, false}));

  QSignalSpy ended(&results_, &BrowserClient::ended);
  QElapsedTimer releasing;
  releasing.start();
  results_.release();
  EXPECT_LT(releasing.elapsed(), BrowserClient::kQuitWaitMs) << "waited for its end";
  ASSERT_TRUE(ended.wait(kWaitMs)) << "still running once released";
  EXPECT_FALSE(results_.isRunning());

  results_.prepare();
  EXPECT_TRUE(results_.isRunning());
  EXPECT_FALSE(results_.isInUse());
}

TEST_F(BrowserProcess, APageDialogIsAnsweredAsCancelledAndNeverWaitsForAnyone) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QString html = QStringLiteral(
                           "<html><head><title>dialogs</title></head><body><script>"
                           "alert('hello');"
                           "const c = confirm('sure?');"
                           "const p = prompt('name?', 'default');"
                           "for (let i = 0; i < 2000; ++i) alert(i);"
                           "fetch('BASE/answered?c=' + c + '&p=' + p, {mode: 'no-cors'});"
                           "window.addEventListener('beforeunload', e => { e.preventDefault(); "
                           "e.returnValue = 'stay'; });"
                           "</script></body></html>")
                           .replace(QStringLiteral("BASE"), QString::fromStdString(server.url("")));
  ASSERT_TRUE(showPage(writePage(QStringLiteral("temp.html"), html)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= 1u; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.received("/answered"); }, kWaitMs));
  EXPECT_EQ(server.requests().front().pathAndQuery(), "/answered?c=false&p=null");
  // The page that would keep the user is left for the next one.
  EXPECT_TRUE(
      showPage(writePage(QStringLiteral("next.html"), QStringLiteral("<title>next</title>"))));
}

TEST_F(BrowserProcess, ADownloadThePageStartsByItselfIsRefusedAndWritesNothing) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QString html = QStringLiteral("<script>location.href = '%1';</script>")
                           .arg(QString::fromStdString(server.url("/attachment.mp3")));
  // The page goes on to the download before it has loaded.
  results_.navigate(writePage(QStringLiteral("temp.html"), html));
  results_.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.received("/attachment.mp3"); }, kWaitMs));
  QTest::qWait(1000);
  for (const HelperMessage& report : reports_)
    EXPECT_FALSE(report.verb == browser_report::kDownloading && report.argument == "1");
  for (const char* folder : {"Downloads", "cache", "tmp"}) {
    const auto files = filesUnder(home_.filePath(QString::fromLatin1(folder)));
    EXPECT_TRUE(files.empty()) << folder << ": " << ::testing::PrintToString(files);
  }
  EXPECT_TRUE(results_.isRunning());
}

// The search service told to the browser process over its pipe, before it
// starts and while it runs: the key goes with the service's requests alone,
// and stands in neither its command line nor its environment; with a socket
// the service's requests go through it.
TEST_F(BrowserProcess, TheServiceAndItsKeyReachTheBrowserProcessOverItsPipe) {
  const QByteArray key = "3f9a0c6d1e7b4a2f8c5d0e9b7a6f1c3d";
  test::LoopbackServer service;
  test::LoopbackServer other;
  test::serveMediaSite(service);
  test::serveMediaSite(other);
  const auto pictures = [&](const std::string& first, const std::string& second) {
    return QStringLiteral(
               "<html><body><img src=\"%1/img.gif\"><img src=\"%2/img.gif\"></body></html>")
        .arg(QString::fromStdString(first), QString::fromStdString(second));
  };
  results_.setService(QString::fromStdString(service.url("")), key, QString());
  ASSERT_TRUE(
      showPage(writePage(QStringLiteral("temp.html"), pictures(service.url(""), other.url("")))));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return service.received("/img.gif") && other.received("/img.gif"); }, kWaitMs));
  EXPECT_EQ(service.requests().front().header("Authorization"), "Bearer " + key.toStdString());
  EXPECT_EQ(other.requests().front().raw.find("Authorization"), std::string::npos);
  for (const char* file : {"cmdline", "environ"}) {
    QFile proc(QStringLiteral("/proc/%1/%2").arg(results_.processId()).arg(QLatin1String(file)));
    ASSERT_TRUE(proc.open(QIODevice::ReadOnly)) << file;
    EXPECT_FALSE(proc.readAll().contains(key)) << "the key is in the browser process's " << file;
  }

  // Told again while it runs: the service now through its socket, without a key.
  const QString socketPath = home_.filePath(QStringLiteral("search.sock"));
  test::LoopbackServer relayed(test::LoopbackServer::UnixSocket{socketPath.toStdString()});
  test::serveMediaSite(relayed);
  results_.setService(QStringLiteral("http://localhost:8053"), QByteArray(), socketPath);
  ASSERT_TRUE(showPage(
      writePage(QStringLiteral("next.html"), pictures("http://localhost:8053", other.url("")))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return relayed.received("/img.gif"); }, kWaitMs));
  EXPECT_EQ(relayed.requests().front().header("Host"), "localhost:8053");
  EXPECT_EQ(relayed.requests().front().raw.find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace sonarix
