// The results browser: a process of its own, started and ended by the tray
// program, which it talks to over its standard input and output.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <memory>
#include <cstdio>

#include "BrowserChannel.h"
#include "BrowserEngine.h"
#include "BrowserPage.h"
#include "BrowserSession.h"
#include "BrowserWindow.h"
#include "UserDownloads.h"
#include "WindowLoss.h"
#include "BrowserProtocol.h"

#include <unistd.h>

namespace {

// The exit code when the window was destroyed by another program.
constexpr int kWindowLostExit = 3;

// The longest the warm-up may keep the commands waiting.
constexpr int kWarmUpLimitMs = 5000;

// What the warm-up page holds: text in the faces, weights and scripts result
// pages use, and form controls, drawn where nobody sees them, so that the
// engine has its fonts and controls ready for the first result page.
constexpr char kWarmUpHtml[] =
    "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><style>"
    "body{font:15px/1.5 \"Segoe UI\",Tahoma,\"DejaVu Sans\",Arial,sans-serif}"
    "pre{font:15px/1.35 \"DejaVu Sans Mono\",Consolas,\"Courier New\",monospace}"
    "</style></head><body><h1>Sonarix &#1087;&#1086;&#1080;&#1089;&#1082;</h1>"
    "<p><b>&#1055;&#1086;&#1080;&#1089;&#1082;</b> <small>music</small> <mark>&#1078;</mark></p>"
    "<form><input value=\"&#1046;\"><select><option>&#1046;</option></select><button>&#1046;</button></form>"
    "<table><tr><th>&#8470;</th><td>&#1046;</td></tr></table><pre>Am &#1046;</pre></body></html>";

// The warm-up page, written into folder (cleared at each start), or about:blank when it
// cannot be written.
QUrl warmUpPage(const QString& folder) {
  QFile page(QDir(folder).filePath(QStringLiteral("blank.html")));
  if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      page.write(kWarmUpHtml) < 0 || !page.flush())
    return QUrl(QStringLiteral("about:blank"));
  return QUrl::fromLocalFile(page.fileName());
}

}  // namespace

int main(int argc, char* argv[]) {
  // The reports get the standard output to themselves: whatever a library prints
  // there goes to the standard error instead.
  const int reports = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);

  const sonarix::BrowserFolders folders = sonarix::browserFoldersOfThisUser();
  sonarix::prepareBrowserEngine(folders);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  sonarix::loadRussianTranslations();
  sonarix::UserDownloads::clearPartialFolder(folders.partialDownloads);

  sonarix::BrowserWindow window(folders.partialDownloads);
  // Nothing could show a window destroyed under the process again: the process
  // ends, and the tray program starts a new one for the next page.
  sonarix::watchForWindowLoss(window, [&window] {
    std::fprintf(stderr, "sonarix-browser: the results window was destroyed by another program: ending\n");
    window.downloads().cancelAll();
    QCoreApplication::exit(kWindowLostExit);
  });
  std::unique_ptr<sonarix::BrowserChannel> channel;
  std::unique_ptr<sonarix::BrowserSession> session;
  const QUrl warmUp = warmUpPage(folders.temporary);
  const auto takeCommands = [&] {
    // The warm-up page is of no more use: its file goes, and so does the page
    // from the history once the first result page is there.
    if (warmUp.isLocalFile()) QFile::remove(warmUp.toLocalFile());
    QObject::connect(
        &window, &sonarix::BrowserWindow::navigated, &window,
        [&window] { window.page().history()->clear(); }, Qt::SingleShotConnection);
    channel = std::make_unique<sonarix::BrowserChannel>(STDIN_FILENO, reports);
    session = std::make_unique<sonarix::BrowserSession>(*channel, window);
    QObject::connect(session.get(), &sonarix::BrowserSession::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });
    channel->send(sonarix::browser_report::Ready);
  };
  // Up before the first page, so that it comes as fast as the next ones: the
  // engine's page process, and the window drawn once where nobody sees it (the
  // engine's compositor and the view's drawing set up). The commands wait in
  // the pipe meanwhile.
  QObject::connect(&window.page(), &QWebEnginePage::loadFinished, &window, [&] {
    if (channel != nullptr || window.testAttribute(Qt::WA_DontShowOnScreen)) return;
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.show();
    QTimer::singleShot(sonarix::BrowserWindow::kWarmUpMs, &window, [&] {
      if (channel != nullptr) return;
      window.hide();
      window.setAttribute(Qt::WA_DontShowOnScreen, false);
      window.winId();
      takeCommands();
    });
  });
  // Should the engine never say that the blank page loaded, commands come all the same.
  QTimer::singleShot(kWarmUpLimitMs, &window, [&] {
    if (channel == nullptr) takeCommands();
  });
  // A blank local page rather than about:blank: the result pages are local files,
  // and the engine then keeps them in the page process warmed up here.
  window.page().setUrl(warmUp);
  return QApplication::exec();
}
