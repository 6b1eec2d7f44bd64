// The results browser runs in a process of its own, which the tray program starts and
// ends and talks to over its standard input and output.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <cstdio>
#include <memory>

#include "BrowserEngine.h"
#include "BrowserPage.h"
#include "BrowserProtocol.h"
#include "BrowserSession.h"
#include "BrowserWindow.h"
#include "HelperChannel.h"
#include "UserDownloads.h"
#include "WindowLoss.h"

#include <unistd.h>

namespace {

// The process exits with this code when another program destroyed the window.
constexpr int kWindowLostExit = 3;
// The process exits with this code when the engine can start no more page processes.
constexpr int kEngineLostExit = 4;

// Limits how long the warm-up may keep the commands waiting.
constexpr int kWarmUpLimitMs = 5000;

// The warm-up page holds the letters, figures and signs of Russian and
// English text in every face, size and weight the search service's pages use,
// and their form controls, tables, shadows and rounded corners, drawn where
// nobody sees them, so that the engine has its fonts, glyphs and controls
// ready for the first result page.
constexpr char kWarmUpHtml[] =
    "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><style>"
    "body{margin:0;background:#f3efe6;font:15px/1.5 \"Segoe UI\",Tahoma,\"DejaVu "
    "Sans\",Arial,sans-serif}"
    "main{padding:16px;background:#fff;border-radius:6px;box-shadow:0 1px 4px rgba(0,0,0,.12)}"
    "h1{font-size:22px}h2{font-size:18px}small{font-size:13px}table{border-collapse:collapse}"
    "th{font-weight:600;background:#f6efe2}td{border-bottom:1px solid #ece4d6}"
    "pre{font:15px/1.35 \"DejaVu Sans Mono\",Consolas,\"Courier New\",monospace}"
    "input,select,button{padding:5px 8px;border:1px solid #c9b9a3;border-radius:4px}"
    "</style></head><body><main>"
    "<h1>@</h1><h2>@</h2><p>@ <b>@</b> <small>@</small> <mark>@</mark></p>"
    "<table><tr><th>@</th><td>@</td></tr></table><pre>@ <b>@</b></pre>"
    "<form><input value=\"@\"><select><option>@</option></select><button><b>@</b></button></form>"
    "</main></body></html>";

// Fills every element of the warm-up page, in place of each @.
constexpr char kWarmUpText[] =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя "
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 "
    ".,:;!?&quot;'«»„“”‘’—–-()[]/#№%+=:×·…";

// Returns the path of the warm-up page, written into folder (cleared at each start), or
// an empty one when it cannot be written.
QString warmUpPage(const QString& folder) {
  QFile page(QDir(folder).filePath(QStringLiteral("blank.html")));
  if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      page.write(QByteArray(kWarmUpHtml).replace("@", kWarmUpText)) < 0 || !page.flush())
    return QString();
  return page.fileName();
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

  // The page processes' memory cap is read from the environment once, here.
  sonarix::BrowserWindow window(folders.partialDownloads,
                                sonarix::pageMemoryCapOf(qgetenv(sonarix::kPageMemoryCapVariable),
                                                         sonarix::BrowserWindow::kPageMemoryCap));
  // Nothing could show a window destroyed under the process again: the process
  // ends, and the tray program starts a new one for the next page.
  sonarix::watchForWindowLoss(window, [&window] {
    std::fprintf(stderr,
                 "sonarix-browser: the results window was destroyed by another program: ending\n");
    window.downloads().cancelAll();
    QCoreApplication::exit(kWindowLostExit);
  });
  // Without its zygotes the engine could show no page again: the process ends, and
  // the tray program starts a new one for the next page.
  QObject::connect(&window, &sonarix::BrowserWindow::engineLost, &window, [&window] {
    std::fprintf(stderr, "sonarix-browser: the engine's zygote has ended: ending\n");
    window.downloads().cancelAll();
    QCoreApplication::exit(kEngineLostExit);
  });
  std::unique_ptr<sonarix::HelperChannel> channel;
  std::unique_ptr<sonarix::BrowserSession> session;
  const QString warmUp = warmUpPage(folders.temporary);
  const auto takeCommands = [&] {
    // The warm-up page is of no more use: its file goes, and so does the page
    // from the history once the first result page is there.
    if (!warmUp.isEmpty()) QFile::remove(warmUp);
    QObject::connect(
        &window, &sonarix::BrowserWindow::navigated, &window,
        [&window] { window.page().history()->clear(); }, Qt::SingleShotConnection);
    channel = std::make_unique<sonarix::HelperChannel>(STDIN_FILENO, reports,
                                                       sonarix::browserCommandReader());
    session = std::make_unique<sonarix::BrowserSession>(*channel, window);
    QObject::connect(session.get(), &sonarix::BrowserSession::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });
    channel->send(sonarix::browser_report::kReady);
  };
  // Starts the engine's page process and draws the window once where nobody sees it
  // (the engine's compositor and the view's drawing set up) before the first page, so
  // that it comes as fast as the next ones. The commands wait in the pipe meanwhile.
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
  // A page shown as the result pages are rather than about:blank: the engine then
  // keeps them in the page process warmed up here.
  window.page().setUrl(warmUp.isEmpty() ? QUrl(QStringLiteral("about:blank"))
                                        : window.addressOf(warmUp));
  return QApplication::exec();
}
