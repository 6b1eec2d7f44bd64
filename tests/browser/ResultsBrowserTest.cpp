#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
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
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "BrowserEngine.h"
#include "BrowserPage.h"
#include "BrowserWindow.h"
#include "BrowserWindowTest.h"
#include "UserDownloads.h"
#include "support/EngineProbe.h"
#include "support/LoopbackServer.h"
#include "support/MediaSite.h"
#include "support/QtPrinters.h"

namespace sonarix {
namespace {

using test::kLoadTimeoutMs;

// Windows-1251 bytes of text holding ASCII and the Russian alphabet only.
QByteArray to1251(const QString& text) {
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

QString fromStd(const std::string& s) {
  return QString::fromStdString(s);
}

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
          // As the dialog reports the user's choice; its own line edit may still be
          // filled in anew once it has listed the folder.
          dialog->selectFile(path);
          Q_EMIT dialog->fileSelected(path);
          static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        }
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString path_;
  bool shown_ = false;
};

class ResultsBrowser : public test::BrowserWindowTest {
 protected:
  QWebEngineView* browser() {
    return window_.findChild<QWebEngineView*>(QStringLiteral("resultsBrowser"));
  }

  // Waits until the page's title becomes title (the pages below set it when done).
  bool waitForTitle(const QString& title) {
    QWebEnginePage* page = browser()->page();
    QSignalSpy changed(page, &QWebEnginePage::titleChanged);
    while (page->title() != title) {
      if (!changed.wait(kLoadTimeoutMs)) return false;
    }
    return true;
  }

  // Waits until the page's url becomes url.
  bool waitForUrl(const QUrl& url) {
    QWebEnginePage* page = browser()->page();
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    while (page->url() != url) {
      if (!finished.wait(kLoadTimeoutMs)) return false;
    }
    return true;
  }

  QVariant runScript(const QString& script) {
    const std::optional<QVariant> answer = BrowserWindowTest::runScript(script);
    EXPECT_TRUE(answer) << script.toStdString();
    return answer.value_or(QVariant());
  }
};

TEST_F(ResultsBrowser, APageThatCannotBeOpenedIsReportedWithItsReason) {
  const QString cases[] = {dir_.filePath(QStringLiteral("temp.html")),
                           dir_.filePath(QStringLiteral("no/such/dir/temp.html"))};
  for (const QString& path : cases) {
    QSignalSpy failed(&window_, &BrowserWindow::navigationFailed);
    window_.navigate(path);
    ASSERT_TRUE(failed.wait(kLoadTimeoutMs)) << path.toStdString();
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
  }
}

TEST_F(ResultsBrowser, FirstNavigationStartsTheEngineInItsOwnProcesses) {
  // The counterpart of the window test's check that nothing runs before a navigation:
  // the same probes see the engine once a page has been loaded.
  ASSERT_TRUE(navigateAndWait(writeFile(QStringLiteral("temp.html"), "<title>x</title>")));
  ASSERT_NE(browser(), nullptr);
  EXPECT_TRUE(test::engineProcessRunning());
  EXPECT_TRUE(test::engineResourcesMapped());
}

TEST_F(ResultsBrowser, LoadsAWindows1251PageByItsCharset) {
  const QString title = QStringLiteral("Результаты поиска");
  const QString text = QStringLiteral("Ёлка, ёжик и Песня о Москве");
  const QByteArray page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
      "<title>" +
      to1251(title) + "</title></head><body><p id=\"t\">" + to1251(text) + "</p></body></html>";
  ASSERT_TRUE(navigateAndWait(writeFile(QStringLiteral("temp.html"), page)));
  EXPECT_EQ(browser()->page()->title(), title);
  EXPECT_EQ(runScript(QStringLiteral("document.getElementById('t').innerText")).toString(), text);
  EXPECT_EQ(runScript(QStringLiteral("document.characterSet")).toString(),
            QStringLiteral("windows-1251"));
  // Shown under an address of its own, which names no local folder.
  EXPECT_FALSE(browser()->page()->url().isLocalFile())
      << browser()->page()->url().toString().toStdString();
  EXPECT_FALSE(browser()->page()->url().toString().contains(dir_.path()));
}

// A page's scripts cannot tell the user's folders (and so the user's name) to a
// site: what they see of the page's own address names none, and its relative
// links lead to the search service.
TEST_F(ResultsBrowser, APagesScriptsSeeNoLocalPathAndItsRelativeLinksReachTheService) {
  test::LoopbackServer service;
  test::serveMediaSite(service);
  window_.setService(fromStd(service.url("")), QByteArray(), QString());
  const QString html =
      QStringLiteral(
          "<html><head><title>loading</title></head><body><img id=\"pic\" src=\"img.gif\">"
          "<script>"
          "const seen = [location.href, document.URL, document.baseURI, document.referrer,"
          "              document.documentURI, String(window.location)].join(' ');"
          "const pic = document.getElementById('pic');"
          "const settled = new Promise(done => { if (pic.complete) done();"
          "                                      pic.onload = pic.onerror = done; });"
          "settled.then(() => fetch('SERVICE/told?seen=' + encodeURIComponent(seen),"
          "                         {mode: 'no-cors'}).catch(() => {}))"
          "  .then(() => { document.title = 'told:' + pic.naturalWidth; });"
          "</script></body></html>")
          .replace(QStringLiteral("SERVICE"), fromStd(service.url("")));
  ASSERT_TRUE(navigateAndWait(writeFile(QStringLiteral("temp.html"), html.toUtf8())));
  ASSERT_TRUE(waitForTitle(QStringLiteral("told:1"))) << browser()->page()->title().toStdString();
  EXPECT_TRUE(service.received("/img.gif")) << "the page's relative link did not reach the service";
  ASSERT_TRUE(service.received("/told"));
  for (const auto& request : service.requests()) {
    const QString decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(request.target));
    for (const QString& local : {dir_.path(), QDir::homePath(), QStringLiteral("file:")})
      EXPECT_FALSE(decoded.contains(local)) << request.target;
    EXPECT_EQ(request.header("Referer").find(dir_.path().toStdString()), std::string::npos)
        << request.raw;
  }
}

TEST_F(ResultsBrowser, NavigateLeavesTheWindowsStateAlone) {
  const QString path = writeFile(QStringLiteral("temp.html"), "<title>one</title>");
  // Hidden: Navigate does not show it (the caller does).
  ASSERT_TRUE(navigateAndWait(path));
  EXPECT_FALSE(window_.isVisible());

  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  window_.move(15, 25);
  window_.showMinimized();
  const QRect before = window_.frameGeometry();
  ASSERT_TRUE(navigateAndWait(path));
  EXPECT_TRUE(window_.isVisible());
  EXPECT_TRUE(window_.isMinimized());
  EXPECT_EQ(window_.frameGeometry(), before);
}

TEST_F(ResultsBrowser, ClosingKeepsThePageLoaded) {
  ASSERT_TRUE(navigateAndWait(writeFile(QStringLiteral("temp.html"), "<title>kept</title>")));
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  QSignalSpy started(browser()->page(), &QWebEnginePage::loadStarted);
  EXPECT_TRUE(window_.close());
  EXPECT_FALSE(window_.isVisible());
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  EXPECT_EQ(browser()->page()->title(), QStringLiteral("kept"));
  EXPECT_EQ(started.count(), 0);
}

// The page's pictures, audio and links come from the search service: remote content
// must load and links and new-window requests must open, in the same browser.
TEST_F(ResultsBrowser, RemoteContentLinksAndNewWindowsWork) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QString base = fromStd(server.url(""));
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
  const QString path = writeFile(QStringLiteral("temp.html"), html.toUtf8());
  ASSERT_TRUE(navigateAndWait(path));
  const auto windowsBefore = QApplication::topLevelWidgets().size();
  ASSERT_TRUE(waitForTitle(QStringLiteral("ready:1:audio")))
      << browser()->page()->title().toStdString();
  EXPECT_TRUE(server.received("/img.gif"));
  EXPECT_TRUE(server.received("/song.mp3"));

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
    ASSERT_TRUE(navigateAndWait(path)) << step.name;
    // The page that runs the script may be gone before it answers.
    browser()->page()->runJavaScript(step.script);
    EXPECT_TRUE(waitForUrl(QUrl(base + step.opened))) << step.name;
  }
  // The audio file plays in the browser's own player.
  browser()->page()->runJavaScript(QStringLiteral(
      "const player = document.querySelector('video, audio');"
      "const report = () => { document.title = 'playable:' + (player.duration > 0); };"
      "if (player.readyState > 0) report(); else player.addEventListener('loadedmetadata', "
      "report);"));
  EXPECT_TRUE(waitForTitle(QStringLiteral("playable:true")));
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "a new window was opened";
}

// A file the browser does not show itself is saved where the user says, or not at
// all, once the user has asked for it; nothing of it is fetched before the user
// has chosen, and what the page asks for by itself is refused without a dialog.
TEST_F(ResultsBrowser, AnAttachmentIsSavedWhereTheUserSaysAndOnlyThen) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QString base = fromStd(server.url(""));
  const QString page = writeFile(
      QStringLiteral("temp.html"),
      QStringLiteral("<a id=\"file\" href=\"%1/attachment.mp3\">MP3</a>").arg(base).toUtf8());
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("saved")));
  const QString partial = dir_.filePath(QStringLiteral("partial"));
  const struct {
    const char* name;
    bool byTheUser;
    QString saveAs;  // empty: the user cancels
  } cases[] = {
      {"saved", true, dir_.filePath(QStringLiteral("saved/Подмосковные вечера.mp3"))},
      {"cancelled", true, QString()},
      {"started by the page", false, dir_.filePath(QStringLiteral("saved/page.mp3"))},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(navigateAndWait(page)) << c.name;
    server.clearRequests();
    FileDialogAnswer answer(c.saveAs);
    if (c.byTheUser) window_.downloads().userActed();
    browser()->page()->runJavaScript(QStringLiteral("document.getElementById('file').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= 1u; }, kLoadTimeoutMs))
        << c.name;
    if (!c.byTheUser) {
      QTest::qWait(500);
      EXPECT_FALSE(answer.shown()) << c.name;
      EXPECT_FALSE(window_.downloads().isRunning()) << c.name;
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.shown(); }, kLoadTimeoutMs)) << c.name;
    if (c.saveAs.isEmpty()) {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return !window_.downloads().isRunning(); }, kLoadTimeoutMs));
      EXPECT_EQ(server.requestCount(), 1u) << "fetched after a cancel";
      continue;
    }
    // Fetched once more after the choice, into the cache folder, then moved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= 2u; }, kLoadTimeoutMs))
        << c.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.downloads().isRunning(); }, kLoadTimeoutMs));
    EXPECT_EQ(QFileInfo(c.saveAs).size(), 10 * 417) << c.name;
  }
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("saved"))).entryList(QDir::Files),
            QStringList{QStringLiteral("Подмосковные вечера.mp3")});
  EXPECT_TRUE(QDir(partial).entryList(QDir::Files | QDir::Hidden).isEmpty())
      << QDir(partial).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

// A page that loops for ever cannot keep the next one out; one that answers keeps
// its page process.
TEST_F(ResultsBrowser, APageThatNeverAnswersGivesWayToTheNext) {
  const QString loop = writeFile(
      QStringLiteral("loop.html"),
      "<title>loop</title><script>onload = () => setTimeout(() => { for (;;) {} }, 50);</script>");
  const QString next = writeFile(QStringLiteral("next.html"), "<title>next</title>");
  const QString other = writeFile(QStringLiteral("other.html"), "<title>other</title>");
  ASSERT_TRUE(navigateAndWait(next));
  const qint64 process = browser()->page()->renderProcessPid();
  for (const QString& page : {other, next, other}) ASSERT_TRUE(navigateAndWait(page));
  EXPECT_EQ(browser()->page()->renderProcessPid(), process) << "a page that answers was ended";

  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(navigateAndWait(loop)) << round;
    // Until the page has started its loop: it answers no more.
    for (bool answered = true; answered;) {
      // The answer may come once the page is gone, after this loop.
      const auto answer = std::make_shared<bool>(false);
      browser()->page()->runJavaScript(QStringLiteral("1"),
                                       [answer](const QVariant&) { *answer = true; });
      answered = QTest::qWaitFor([&] { return *answer; }, 1000);
    }
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(navigateAndWait(next)) << round;
    EXPECT_EQ(browser()->page()->title(), QStringLiteral("next"));
    EXPECT_LT(took.elapsed(), 5000) << round;
  }
}

// Shown with a page on its way, the window shows at once with a blank in the
// page's stead until the new page has drawn (kCoverMs at most), so that it never
// shows the last page, nor at its first showing the page it was warmed up with
// unseen; without a page on its way the page is not covered. Hidden meanwhile,
// the window stays hidden and says so.
TEST_F(ResultsBrowser, ShownAgainTheWindowNeverShowsTheLastPage) {
  const auto coloured = [&](const QString& name, const char* colour) {
    return writeFile(name + QStringLiteral(".html"),
                     QByteArray("<title>") + name.toUtf8() +
                         "</title><body style=\"background:" + colour + "\">");
  };
  const QString red = coloured(QStringLiteral("red"), "#f00");
  const QString green = coloured(QStringLiteral("green"), "#0f0");
  const QString blue = coloured(QStringLiteral("blue"), "#00f");
  const QString yellow = coloured(QStringLiteral("yellow"), "#ff0");
  test::LoopbackServer server;
  server.setDefaultAnswer(test::ScriptedAnswer::stallBeforeAnswer());
  const QString stalled =
      writeFile(QStringLiteral("stalled.html"),
                ("<title>stalled</title><img src=\"" + server.url("/never.gif") + "\">").c_str());
  // The middle of the page as the window would put it on the screen now.
  const auto shown = [&] {
    const QImage image = window_.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };

  // Warmed up as the browser process does before its first page: a page loaded
  // and drawn where nobody sees it.
  QSignalSpy warmed(&window_, &BrowserWindow::navigated);
  window_.navigate(yellow);
  window_.setAttribute(Qt::WA_DontShowOnScreen, true);
  window_.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !warmed.isEmpty(); }, kLoadTimeoutMs));
  QTest::qWait(BrowserWindow::kWarmUpMs);
  window_.hide();
  window_.setAttribute(Qt::WA_DontShowOnScreen, false);

  const struct {
    const char* name;
    QString path;
    QColor last;
    QColor next;  // invalid: the engine's page for one that cannot be opened
  } rounds[] = {
      {"the first showing", red, Qt::yellow, Qt::red},
      {"a page", green, Qt::red, Qt::green},
      {"another page", blue, Qt::green, Qt::blue},
      {"a page that cannot be opened", dir_.filePath(QStringLiteral("missing.html")), Qt::blue,
       QColor()},
      {"a page after one that could not be opened", red, QColor(), Qt::red},
  };
  QColor engineFailure;
  for (const auto& r : rounds) {
    QSignalSpy loaded(&window_, &BrowserWindow::navigated);
    QSignalSpy failed(&window_, &BrowserWindow::navigationFailed);
    window_.navigate(r.path);
    window_.showWithPage();
    EXPECT_TRUE(window_.isVisible()) << r.name << ": waited to show";
    EXPECT_TRUE(window_.isPageCovered()) << r.name;
    const QColor last = r.last.isValid() ? r.last : engineFailure;
    bool lastSeen = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (!window_.isPageCovered()) return true;
          if (shown() == last) lastSeen = true;
          return false;
        },
        kLoadTimeoutMs))
        << r.name;
    EXPECT_FALSE(lastSeen) << r.name << ": the last page was shown while covered";
    // Uncovered once the outcome has drawn, or after kCoverMs for a page slower than
    // that (as far as it is then: not checked here).
    if (loaded.isEmpty() && failed.isEmpty()) {
      window_.hide();
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return !(loaded.isEmpty() && failed.isEmpty()); }, kLoadTimeoutMs));
      continue;
    }
    const QColor first = shown();
    EXPECT_NE(first, last) << r.name << ": the last page was shown once uncovered";
    if (r.next.isValid())
      EXPECT_EQ(first, r.next) << r.name;
    else
      engineFailure = first;
    window_.hide();
  }

  // No page on its way: the page shown is the one it had.
  window_.showWithPage();
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(window_.isPageCovered()) << "no page on its way";
  window_.hide();

  // A page that does not finish loading: uncovered after the wait.
  window_.navigate(stalled);
  window_.showWithPage();
  EXPECT_TRUE(window_.isPageCovered());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !window_.isPageCovered(); }, BrowserWindow::kCoverMs * 10));
  EXPECT_TRUE(window_.isVisible());
  window_.hide();

  // Hidden while covered: it stays hidden, and says so once.
  QSignalSpy visibility(&window_, &BrowserWindow::visibilityChanged);
  window_.navigate(stalled);
  window_.showWithPage();
  window_.hide();
  EXPECT_FALSE(window_.isPageCovered());
  QTest::qWait(BrowserWindow::kCoverMs * 2);
  EXPECT_FALSE(window_.isVisible()) << "shown after it was hidden";
  EXPECT_EQ(visibility.count(), 2);
  if (visibility.count() == 2) {
    EXPECT_EQ(visibility.at(0).at(0).toBool(), true);
    EXPECT_EQ(visibility.at(1).at(0).toBool(), false);
  }
}

// Back and forward by the keys and the mouse's buttons, as browsers have them.
TEST_F(ResultsBrowser, AltArrowsAndTheMouseSideButtonsGoBackAndForward) {
  const QString one = writeFile(QStringLiteral("one.html"), "<title>one</title>");
  const QString two = writeFile(QStringLiteral("two.html"), "<title>two</title>");
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  ASSERT_TRUE(navigateAndWait(one));
  ASSERT_TRUE(navigateAndWait(two));
  QWidget* input = browser()->focusProxy();
  ASSERT_NE(input, nullptr);
  const struct {
    const char* name;
    std::function<void()> press;
    QString title;
  } steps[] = {
      {"Alt+Left", [&] { QTest::keyClick(input, Qt::Key_Left, Qt::AltModifier); },
       QStringLiteral("one")},
      {"Alt+Right", [&] { QTest::keyClick(input, Qt::Key_Right, Qt::AltModifier); },
       QStringLiteral("two")},
      {"back button", [&] { QTest::mouseClick(input, Qt::BackButton); }, QStringLiteral("one")},
      {"forward button", [&] { QTest::mouseClick(input, Qt::ForwardButton); },
       QStringLiteral("two")},
  };
  for (const auto& step : steps) {
    step.press();
    EXPECT_TRUE(waitForTitle(step.title))
        << step.name << ": " << browser()->page()->title().toStdString();
  }
}

// The engine's context menu speaks Russian whatever the locale.
TEST_F(ResultsBrowser, TheContextMenuIsRussian) {
  loadRussianTranslations();
  EXPECT_EQ(browser()->page()->action(QWebEnginePage::Back)->text(), QStringLiteral("Назад"));
  EXPECT_EQ(browser()->page()->action(QWebEnginePage::Reload)->text(),
            QStringLiteral("Перезагрузить"));
}

// The result page is untrusted: a page that tries to read local files and send them to
// a server must get nothing. The server proves the page could reach it at all.
TEST_F(ResultsBrowser, HostilePageCannotReadLocalFiles) {
  test::LoopbackServer server;
  test::serveMediaSite(server);
  const QByteArray secret =
      "secret-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  writeFile(QStringLiteral("neighbour.txt"), secret);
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
  // A frame the engine refuses to load at all tells nothing either.
  const refused = setTimeout(() => missed('frame', name).then(done), 2000);
  f.onload = () => {
    clearTimeout(refused);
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
          .replace(QStringLiteral("BASE"), fromStd(server.url("")))
          .replace(QStringLiteral("NEIGHBOUR"),
                   QUrl::fromLocalFile(dir_.filePath(QStringLiteral("neighbour.txt"))).toString());

  ASSERT_TRUE(navigateAndWait(writeFile(QStringLiteral("temp.html"), html.toUtf8())));
  ASSERT_TRUE(waitForTitle(QStringLiteral("finished")));
  EXPECT_TRUE(server.received("/probe"))
      << "the page could not reach the server: the test proves nothing";
  EXPECT_TRUE(server.received("/finished"));
  for (const auto& request : server.requests()) {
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
