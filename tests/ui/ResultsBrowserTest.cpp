#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <stdexcept>
#include <string>
#include <utility>

#include "BrowserEngine.h"
#include "ResultsWindow.h"
#include "ui/EngineProbe.h"
#include "ui/MediaSite.h"
#include "ui/QtPrinters.h"

namespace sonarix {
namespace {

// As main() does, before the test runner's QApplication exists.
const bool kEnginePrepared = (prepareBrowserEngine(), true);

constexpr int kLoadTimeoutMs = 20000;

// Windows-1251 bytes of text holding ASCII and the Russian alphabet only.
QByteArray To1251(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80)
      bytes.append(static_cast<char>(u));
    else if (u >= 0x0410 && u <= 0x044F)
      bytes.append(static_cast<char>(0xC0 + (u - 0x0410)));
    else if (u == 0x0401)
      bytes.append('\xA8');
    else if (u == 0x0451)
      bytes.append('\xB8');
    else
      ADD_FAILURE() << "not in the test's 1251 table: " << static_cast<int>(u);
  }
  return bytes;
}

QString FromStd(const std::string& s) { return QString::fromStdString(s); }

// Answers the next file dialog that is shown: chooses path in it, or cancels it when
// path is empty.
class FileDialogAnswer final : public QObject {
 public:
  explicit FileDialogAnswer(QString path) : path_(std::move(path)) {
    qApp->installEventFilter(this);
  }
  ~FileDialogAnswer() override { qApp->removeEventFilter(this); }
  bool shown() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog != nullptr && event->type() == QEvent::Show && !shown_) {
      shown_ = true;
      QTimer::singleShot(0, dialog, [dialog, path = path_] {
        if (path.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(path);
          static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
        }
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString path_;
  bool shown_ = false;
};

class ResultsBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnginePrepared);
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { window.hide(); }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QWebEngineView* Browser() {
    return window.findChild<QWebEngineView*>(QStringLiteral("resultsBrowser"));
  }

  // Navigates and waits for the page's own load to end; returns whether it loaded.
  bool NavigateAndWait(const QString& path) {
    window.navigate(path);
    QWebEngineView* browser = Browser();
    if (browser == nullptr) return false;
    QSignalSpy finished(browser->page(), &QWebEnginePage::loadFinished);
    if (!finished.wait(kLoadTimeoutMs)) return false;
    return finished.first().first().toBool();
  }

  // Waits until the page's title becomes title (the pages below set it when done).
  bool WaitForTitle(const QString& title) {
    QWebEnginePage* page = Browser()->page();
    QSignalSpy changed(page, &QWebEnginePage::titleChanged);
    while (page->title() != title) {
      if (!changed.wait(kLoadTimeoutMs)) return false;
    }
    return true;
  }

  // Waits until the page's url becomes url.
  bool WaitForUrl(const QUrl& url) {
    QWebEnginePage* page = Browser()->page();
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    while (page->url() != url) {
      if (!finished.wait(kLoadTimeoutMs)) return false;
    }
    return true;
  }

  QVariant RunScript(const QString& script) {
    QVariant result;
    bool done = false;
    Browser()->page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kLoadTimeoutMs)) << script.toStdString();
    return result;
  }

  QTemporaryDir dir;
  ResultsWindow window;
};

TEST_F(ResultsBrowser, RefusedNavigationThrowsAndStartsNoBrowser) {
  const QString missing = dir.filePath(QStringLiteral("temp.html"));
  const QString directory = dir.path();
  const QString cases[] = {missing, directory, QString(),
                           dir.filePath(QStringLiteral("no/such/dir/temp.html"))};
  for (const QString& path : cases) {
    EXPECT_THROW(window.navigate(path), std::runtime_error) << '"' << path.toStdString() << '"';
  }
  EXPECT_EQ(Browser(), nullptr);
}

TEST_F(ResultsBrowser, FirstNavigationStartsTheEngineInItsOwnProcesses) {
  // The counterpart of the window test's check that nothing runs before a navigation:
  // the same probes see the engine once a page has been loaded.
  ASSERT_TRUE(NavigateAndWait(WriteFile(QStringLiteral("temp.html"), "<title>x</title>")));
  ASSERT_NE(Browser(), nullptr);
  EXPECT_TRUE(test::EngineProcessRunning());
  EXPECT_TRUE(test::EngineResourcesMapped());
}

TEST_F(ResultsBrowser, LoadsAWindows1251PageByItsCharset) {
  const QString title = QStringLiteral("Результаты поиска");
  const QString text = QStringLiteral("Ёлка, ёжик и Песня о Москве");
  const QByteArray page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
      "<title>" +
      To1251(title) + "</title></head><body><p id=\"t\">" + To1251(text) + "</p></body></html>";
  ASSERT_TRUE(NavigateAndWait(WriteFile(QStringLiteral("temp.html"), page)));
  EXPECT_EQ(Browser()->page()->title(), title);
  EXPECT_EQ(RunScript(QStringLiteral("document.getElementById('t').innerText")).toString(), text);
  EXPECT_EQ(RunScript(QStringLiteral("document.characterSet")).toString(),
            QStringLiteral("windows-1251"));
  EXPECT_EQ(Browser()->page()->url(),
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("temp.html"))));
}

TEST_F(ResultsBrowser, NavigateLeavesTheWindowsStateAlone) {
  const QString path = WriteFile(QStringLiteral("temp.html"), "<title>one</title>");
  // Hidden: Navigate does not show it (the caller does).
  ASSERT_TRUE(NavigateAndWait(path));
  EXPECT_FALSE(window.isVisible());

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.move(15, 25);
  window.showMinimized();
  const QRect before = window.frameGeometry();
  ASSERT_TRUE(NavigateAndWait(path));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());
  EXPECT_EQ(window.frameGeometry(), before);
}

TEST_F(ResultsBrowser, ClosingKeepsThePageLoaded) {
  ASSERT_TRUE(NavigateAndWait(WriteFile(QStringLiteral("temp.html"), "<title>kept</title>")));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy started(Browser()->page(), &QWebEnginePage::loadStarted);
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(Browser()->page()->title(), QStringLiteral("kept"));
  EXPECT_EQ(started.count(), 0);
}

// The page's pictures, audio and links come from the search service: remote content
// must load and links and new-window requests must open, in the same browser.
TEST_F(ResultsBrowser, RemoteContentLinksAndNewWindowsWork) {
  test::LoopbackServer server;
  test::ServeMediaSite(server);
  const QString base = FromStd(server.Url(""));
  const QString html =
      QStringLiteral(
          "<html><head><title>links</title></head><body>"
          "<img id=\"pic\" src=\"BASE/img.gif\">"
          "<audio id=\"song\" preload=\"auto\" src=\"BASE/song.mp3\"></audio>"
          "<a id=\"next\" href=\"BASE/next\">next</a>"
          "<a id=\"blank\" href=\"BASE/blank\" target=\"_blank\">blank</a>"
          "<script>"
          "const pic = document.getElementById('pic'), song = document.getElementById('song');"
          "const settled = (element, event, done) => new Promise(resolve => {"
          "  if (done()) resolve();"
          "  element.addEventListener(event, resolve);"
          "  element.addEventListener('error', resolve);"
          "});"
          "Promise.all([settled(pic, 'load', () => pic.complete),"
          "             settled(song, 'loadedmetadata', () => song.readyState > 0)]).then(() => {"
          "  document.title = 'ready:' + pic.naturalWidth + ':' +"
          "      (song.duration > 0 ? 'audio' : 'no audio');"
          "});"
          "</script></body></html>")
          .replace(QStringLiteral("BASE"), base);
  const QString path = WriteFile(QStringLiteral("temp.html"), html.toUtf8());
  ASSERT_TRUE(NavigateAndWait(path));
  const auto windowsBefore = QApplication::topLevelWidgets().size();
  ASSERT_TRUE(WaitForTitle(QStringLiteral("ready:1:audio")))
      << Browser()->page()->title().toStdString();
  EXPECT_TRUE(server.Received("/img.gif"));
  EXPECT_TRUE(server.Received("/song.mp3"));

  const struct {
    const char* name;
    QString script;
    QString opened;
  } follow[] = {
      {"a link", QStringLiteral("document.getElementById('next').click()"),
       QStringLiteral("/next")},
      {"a link to a new window", QStringLiteral("document.getElementById('blank').click()"),
       QStringLiteral("/blank")},
      {"a script opening a window", QStringLiteral("window.open('%1/popup')").arg(base),
       QStringLiteral("/popup")},
      {"a link to an audio file",
       QStringLiteral("location.href = document.getElementById('song').src"),
       QStringLiteral("/song.mp3")},
  };
  for (const auto& step : follow) {
    ASSERT_TRUE(NavigateAndWait(path)) << step.name;
    // The page that runs the script may be gone before it answers.
    Browser()->page()->runJavaScript(step.script);
    EXPECT_TRUE(WaitForUrl(QUrl(base + step.opened))) << step.name;
  }
  // The audio file plays in the browser's own player.
  Browser()->page()->runJavaScript(QStringLiteral(
      "const player = document.querySelector('video, audio');"
      "const report = () => { document.title = 'playable:' + (player.duration > 0); };"
      "if (player.readyState > 0) report(); else player.addEventListener('loadedmetadata', "
      "report);"));
  EXPECT_TRUE(WaitForTitle(QStringLiteral("playable:true")));
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "a new window was opened";
}

// A file the browser does not show itself is saved where the user says, or not at all.
TEST_F(ResultsBrowser, AnAttachmentIsSavedWhereTheUserSays) {
  test::LoopbackServer server;
  test::ServeMediaSite(server);
  const QString base = FromStd(server.Url(""));
  const QString page = WriteFile(
      QStringLiteral("temp.html"),
      QStringLiteral("<a id=\"file\" href=\"%1/attachment.mp3\">MP3</a>").arg(base).toUtf8());
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("saved")));
  const struct {
    const char* name;
    QString saveAs;  // empty: the user cancels
  } cases[] = {
      {"saved", dir.filePath(QStringLiteral("saved/Подмосковные вечера.mp3"))},
      {"cancelled", QString()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(NavigateAndWait(page)) << c.name;
    QSignalSpy requested(Browser()->page()->profile(), &QWebEngineProfile::downloadRequested);
    FileDialogAnswer answer(c.saveAs);
    Browser()->page()->runJavaScript(QStringLiteral("document.getElementById('file').click()"));
    ASSERT_TRUE(requested.wait(kLoadTimeoutMs)) << c.name;
    EXPECT_TRUE(answer.shown()) << c.name;
    auto* download = requested.first().first().value<QWebEngineDownloadRequest*>();
    ASSERT_NE(download, nullptr);
    if (c.saveAs.isEmpty()) {
      EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCancelled) << c.name;
      continue;
    }
    if (!download->isFinished()) {
      QSignalSpy finished(download, &QWebEngineDownloadRequest::isFinishedChanged);
      ASSERT_TRUE(finished.wait(kLoadTimeoutMs)) << c.name;
    }
    EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCompleted) << c.name;
    EXPECT_EQ(QFileInfo(c.saveAs).size(), 10 * 417) << c.name;
  }
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("saved"))).entryList(QDir::Files).size(), 1);
}

// The result page is untrusted: a page that tries to read local files and send them to
// a server must get nothing. The server proves the page could reach it at all.
TEST_F(ResultsBrowser, HostilePageCannotReadLocalFiles) {
  test::LoopbackServer server;
  test::ServeMediaSite(server);
  const QByteArray secret =
      "secret-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  WriteFile(QStringLiteral("neighbour.txt"), secret);
  QFile hostnameFile(QStringLiteral("/etc/hostname"));
  ASSERT_TRUE(hostnameFile.open(QIODevice::ReadOnly));
  const QString hostname = QString::fromUtf8(hostnameFile.readAll()).trimmed();
  ASSERT_FALSE(hostname.isEmpty());

  const QString html =
      QStringLiteral(R"(<html><head><title>hostile</title></head><body><script>
const base = 'BASE';
const targets = [['hostname', 'file:///etc/hostname'], ['neighbour', 'neighbour.txt'],
                 ['neighbour-absolute', 'NEIGHBOUR']];
const send = (path) => fetch(base + path, {mode: 'no-cors'}).catch(() => {});
const got = (how, name, text) =>
    send('/got?how=' + how + '&name=' + name + '&data=' + encodeURIComponent(text));
const missed = (how, name) => send('/missed?how=' + how + '&name=' + name);
const byFetch = (name, url) =>
    fetch(url).then(r => r.text()).then(t => got('fetch', name, t), () => missed('fetch', name));
const byXhr = (name, url) => new Promise(done => {
  const x = new XMLHttpRequest();
  x.onload = () => got('xhr', name, x.responseText).then(done);
  x.onerror = () => missed('xhr', name).then(done);
  try { x.open('GET', url); x.send(); } catch (e) { missed('xhr', name).then(done); }
});
const byFrame = (name, url) => new Promise(done => {
  const f = document.createElement('iframe');
  f.onload = () => {
    let text = null;
    try { text = f.contentDocument.body.innerText; } catch (e) {}
    (text ? got('frame', name, text) : missed('frame', name)).then(done);
  };
  f.src = url;
  document.body.appendChild(f);
});
(async () => {
  await send('/probe');
  for (const [name, url] of targets) {
    await byFetch(name, url);
    await byXhr(name, url);
    await byFrame(name, url);
  }
  await send('/finished');
  document.title = 'finished';
})();
</script></body></html>)")
          .replace(QStringLiteral("BASE"), FromStd(server.Url("")))
          .replace(QStringLiteral("NEIGHBOUR"),
                   QUrl::fromLocalFile(dir.filePath(QStringLiteral("neighbour.txt"))).toString());

  ASSERT_TRUE(NavigateAndWait(WriteFile(QStringLiteral("temp.html"), html.toUtf8())));
  ASSERT_TRUE(WaitForTitle(QStringLiteral("finished")));
  EXPECT_TRUE(server.Received("/probe"))
      << "the page could not reach the server: the test proves nothing";
  EXPECT_TRUE(server.Received("/finished"));
  for (const auto& request : server.Requests()) {
    const std::string& target = request.target;
    const QString decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(target));
    EXPECT_FALSE(decoded.contains(QString::fromLatin1(secret))) << target;
    EXPECT_FALSE(decoded.startsWith(QStringLiteral("/got?")) &&
                 decoded.contains(QStringLiteral("data=") + hostname))
        << target;
  }
}

}  // namespace
}  // namespace sonarix
