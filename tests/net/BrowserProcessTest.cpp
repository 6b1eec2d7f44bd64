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

#include "BrowserProtocol.h"
#include "support/LoopbackServer.h"
#include "support/MediaSite.h"
#include "BrowserClient.h"

namespace sonarix {
namespace {

constexpr int kWaitMs = 30000;

// Whether process pid exists at all (a zombie counts).
bool ProcessExists(qint64 pid) { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

// The files under folder, with their sizes.
std::vector<std::string> FilesUnder(const QString& folder) {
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
    ASSERT_TRUE(home.isValid());
    // The browser process's home, cache and downloads, apart from the user's.
    for (const char* sub : {"cache", "tmp", "Downloads"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    qputenv("XDG_DOWNLOAD_DIR", QFile::encodeName(home.filePath(QStringLiteral("Downloads"))));
    qputenv("TMPDIR", QFile::encodeName(home.filePath(QStringLiteral("tmp"))));
    connect();
  }
  void TearDown() override { results.stop(); }

  void connect() {
    QObject::connect(&results, &BrowserClient::reported, &results,
                     [this](const HelperMessage& report) { reports.push_back(report); });
  }

  QString WritePage(const QString& name, const QString& html) {
    const QString path = home.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    return path;
  }

  // Waits for a report of verb (with argument, when given) after the first `after` reports.
  bool WaitForReport(std::string_view verb, std::size_t after = 0, std::string_view argument = {}) {
    return QTest::qWaitFor(
        [&] {
          for (std::size_t i = after; i < reports.size(); ++i)
            if (reports[i].verb == verb && (argument.empty() || reports[i].argument == argument)) return true;
          return false;
        },
        kWaitMs);
  }

  // Sends the page and shows the window, as the hand-off does; waits until loaded.
  bool ShowPage(const QString& path) {
    const std::size_t before = reports.size();
    results.navigate(path);
    if (!results.isVisible()) results.show();
    return WaitForReport(browser_report::kLoaded, before);
  }

  QTemporaryDir home;
  BrowserClient results{QStringLiteral(SONARIX_TEST_BROWSER_PROGRAM)};
  std::vector<HelperMessage> reports;
};

TEST_F(BrowserProcess, ShowsThePageReportsItsStateAndEndsWhenAsked) {
  EXPECT_FALSE(results.isRunning());
  ASSERT_TRUE(ShowPage(WritePage(QStringLiteral("temp.html"), QStringLiteral("<title>one</title>"))));
  ASSERT_TRUE(WaitForReport(browser_report::kShown));
  EXPECT_EQ(reports.front().verb, browser_report::kReady);
  EXPECT_TRUE(results.isVisible());
  const qint64 pid = results.processId();
  ASSERT_GT(pid, 0);

  // Hidden as the close box hides it: reported, and the page stays.
  const std::size_t before = reports.size();
  results.hide();
  ASSERT_TRUE(WaitForReport(browser_report::kHidden, before));
  EXPECT_FALSE(results.isVisible());
  EXPECT_TRUE(results.isRunning());

  QElapsedTimer stopping;
  stopping.start();
  results.stop();
  EXPECT_LT(stopping.elapsed(), 2 * BrowserClient::kQuitWaitMs + 1000);
  EXPECT_FALSE(results.isRunning());
  EXPECT_FALSE(ProcessExists(pid)) << "not reaped";
}

TEST_F(BrowserProcess, AKilledBrowserTakesNothingWithItAndTheNextPageStartsANewOne) {
  const QString page = WritePage(QStringLiteral("temp.html"), QStringLiteral("<title>page</title>"));
  ASSERT_TRUE(ShowPage(page));
  const qint64 first = results.processId();
  QSignalSpy ended(&results, &BrowserClient::ended);
  ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
  ASSERT_TRUE(ended.wait(kWaitMs));
  EXPECT_FALSE(results.isRunning());
  EXPECT_FALSE(results.isVisible()) << "a window that is gone is not visible";
  QTest::qWait(100);
  EXPECT_FALSE(ProcessExists(first)) << "a zombie stays";

  const std::size_t before = reports.size();
  ASSERT_TRUE(ShowPage(page));
  EXPECT_TRUE(WaitForReport(browser_report::kShown, before)) << "the new window is shown";
  EXPECT_NE(results.processId(), first);
}

// Its use (the window shown) is told as it changes; released, it is asked to
// end and not waited for, and prepare() starts the next one.
TEST_F(BrowserProcess, EndsWhenReleasedAndStartsAgainWhenPrepared) {
  std::vector<bool> uses;
  QObject::connect(&results, &BrowserClient::inUseChanged, &results,
                   [&uses](bool inUse) { uses.push_back(inUse); });
  ASSERT_TRUE(ShowPage(WritePage(QStringLiteral("temp.html"), QStringLiteral("<title>x</title>"))));
  EXPECT_TRUE(results.isInUse());
  const std::size_t before = reports.size();
  results.hide();
  ASSERT_TRUE(WaitForReport(browser_report::kHidden, before));
  EXPECT_FALSE(results.isInUse());
  EXPECT_EQ(uses, (std::vector<bool>{true, false}));

  QSignalSpy ended(&results, &BrowserClient::ended);
  QElapsedTimer releasing;
  releasing.start();
  results.release();
  EXPECT_LT(releasing.elapsed(), BrowserClient::kQuitWaitMs) << "waited for its end";
  ASSERT_TRUE(ended.wait(kWaitMs)) << "still running once released";
  EXPECT_FALSE(results.isRunning());

  results.prepare();
  EXPECT_TRUE(results.isRunning());
  EXPECT_FALSE(results.isInUse());
}

TEST_F(BrowserProcess, APageDialogIsAnsweredAsCancelledAndNeverWaitsForAnyone) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QString html =
      QStringLiteral(
          "<html><head><title>dialogs</title></head><body><script>"
          "alert('hello');"
          "const c = confirm('sure?');"
          "const p = prompt('name?', 'default');"
          "for (let i = 0; i < 2000; ++i) alert(i);"
          "fetch('BASE/answered?c=' + c + '&p=' + p, {mode: 'no-cors'});"
          "window.addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });"
          "</script></body></html>")
          .replace(QStringLiteral("BASE"), QString::fromStdString(server.url("")));
  ASSERT_TRUE(ShowPage(WritePage(QStringLiteral("temp.html"), html)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= 1u; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.received("/answered"); }, kWaitMs));
  EXPECT_EQ(server.requests().front().pathAndQuery(), "/answered?c=false&p=null");
  // The page that would keep the user is left for the next one.
  EXPECT_TRUE(ShowPage(WritePage(QStringLiteral("next.html"), QStringLiteral("<title>next</title>"))));
}

TEST_F(BrowserProcess, ADownloadThePageStartsByItselfIsRefusedAndWritesNothing) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QString html = QStringLiteral("<script>location.href = '%1';</script>")
                           .arg(QString::fromStdString(server.url("/attachment.mp3")));
  // The page goes on to the download before it has loaded.
  results.navigate(WritePage(QStringLiteral("temp.html"), html));
  results.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.received("/attachment.mp3"); }, kWaitMs));
  QTest::qWait(1000);
  for (const HelperMessage& report : reports)
    EXPECT_FALSE(report.verb == browser_report::kDownloading && report.argument == "1");
  for (const char* folder : {"Downloads", "cache", "tmp"}) {
    const auto files = FilesUnder(home.filePath(QString::fromLatin1(folder)));
    EXPECT_TRUE(files.empty()) << folder << ": " << ::testing::PrintToString(files);
  }
  EXPECT_TRUE(results.isRunning());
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
  results.setService(QString::fromStdString(service.url("")), key, QString());
  ASSERT_TRUE(
      ShowPage(WritePage(QStringLiteral("temp.html"), pictures(service.url(""), other.url("")))));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return service.received("/img.gif") && other.received("/img.gif"); }, kWaitMs));
  EXPECT_EQ(service.requests().front().header("Authorization"), "Bearer " + key.toStdString());
  EXPECT_EQ(other.requests().front().raw.find("Authorization"), std::string::npos);
  for (const char* file : {"cmdline", "environ"}) {
    QFile proc(QStringLiteral("/proc/%1/%2").arg(results.processId()).arg(QLatin1String(file)));
    ASSERT_TRUE(proc.open(QIODevice::ReadOnly)) << file;
    EXPECT_FALSE(proc.readAll().contains(key)) << "the key is in the browser process's " << file;
  }

  // Told again while it runs: the service now through its socket, without a key.
  const QString socketPath = home.filePath(QStringLiteral("search.sock"));
  test::LoopbackServer relayed(test::LoopbackServer::UnixSocket{socketPath.toStdString()});
  test::serveMediaSite(relayed);
  results.setService(QStringLiteral("http://localhost:8053"), QByteArray(), socketPath);
  ASSERT_TRUE(ShowPage(
      WritePage(QStringLiteral("next.html"), pictures("http://localhost:8053", other.url("")))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return relayed.received("/img.gif"); }, kWaitMs));
  EXPECT_EQ(relayed.requests().front().header("Host"), "localhost:8053");
  EXPECT_EQ(relayed.requests().front().raw.find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace sonarix
