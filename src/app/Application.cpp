#include "Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include "AboutDialog.h"
#include "CodePages.h"
#include "DrawingCaches.h"
#include "ErrorReport.h"
#include "HeapTrim.h"
#include "HttpClient.h"
#include "IdleRelease.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "ResultsWindow.h"
#include "TerminationSignal.h"
#include "TrayWatcher.h"
#include "Version.h"

namespace sonarix {

namespace {

void setApplicationNames() {
  // The display name follows from the application name; set on its own it would
  // be appended to every window title that does not end with it.
  QApplication::setApplicationName(QStringLiteral("Sonarix"));
  // The windows' app id on Wayland, which compositor rules name: the desktop file's.
  QGuiApplication::setDesktopFileName(QStringLiteral("sonarix"));
  QApplication::setOrganizationName(QStringLiteral("Quillon"));
  QApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace

Application::Application(std::optional<ProgramEnvironment> environment) {
  setApplicationNames();
  if (!environment) {
    trayWatcher_ = std::make_unique<TrayWatcher>();
    environment = ProgramEnvironment::ofThisProcess(trayWatcher_->isTrayPresent());
  }
  const ProgramEnvironment surroundings = *environment;

  mainWindow_ = std::make_unique<MainWindow>(*this, surroundings.mainEnvironment());
  keptProxy_ = mainWindow_->loadedProxySettings();
  resultsWindow_ = std::make_unique<ResultsWindow>();
  // Its browser process, and the searches' fetch process, start when a search
  // is likely, and end when none is.
  resultsWindow_->followMainWindow(*mainWindow_);
  mainWindow_->httpClient().followWindow(*mainWindow_);
  idleRelease_ = std::make_unique<IdleRelease>(*mainWindow_, *resultsWindow_);
  QObject::connect(idleRelease_.get(), &IdleRelease::due, idleRelease_.get(),
                   [this] { releaseWindows(); });
  QObject::connect(resultsWindow_.get(), &ResultsWindow::browserEnded, idleRelease_.get(),
                   [this] { releaseCodeWhenSettled(); }, Qt::QueuedConnection);
  QObject::connect(&mainWindow_->httpClient(), &HttpClient::released, idleRelease_.get(),
                   [this] { releaseCodeWhenSettled(); }, Qt::QueuedConnection);

  MainWindow* main = mainWindow_.get();
  // exit(), not quit(): quit() would first ask every visible window to close
  // (an open options dialog would run its port check) and stop at a refusal.
  QObject::connect(main, &MainWindow::closed, qApp, [] { QCoreApplication::exit(0); });
  // The session's end and SIGTERM end the program as "Выход" does, settings
  // saved where they can be, and always: nothing may hold up a log-off.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, main,
                   [main](QSessionManager&) { main->endProgram(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, main, [main] {
    if (!main->exitRequested()) main->endProgram();
  });
  runGuarded([this, main] {
    termination_ = std::make_unique<TerminationSignal>();
    QObject::connect(termination_.get(), &TerminationSignal::received, main,
                     &MainWindow::endProgram);
  });

  // A notification area that comes later is the program's from then on; one
  // that goes leaves the program as one that was never there.
  if (trayWatcher_) {
    QObject::connect(trayWatcher_.get(), &TrayWatcher::appeared, main, &MainWindow::adoptTray,
                     Qt::QueuedConnection);
    QObject::connect(trayWatcher_.get(), &TrayWatcher::vanished, main, &MainWindow::goWithoutTray,
                     Qt::QueuedConnection);
  }

  // Without a notification area nothing could bring the window up: show it.
  if (!surroundings.trayAvailable) main->goWithoutTray();
}

void Application::obey(InstanceCommand command) {
  MainWindow& main = *mainWindow_;
  switch (command) {
    case InstanceCommand::Start:
    case InstanceCommand::Show:
      main.showSearch();
      break;
    case InstanceCommand::Toggle:
      main.toggle();
      break;
    case InstanceCommand::Quit:
      main.exitProgram();
      break;
  }
}

Application::~Application() = default;

MainWindow& Application::mainWindow() { return *mainWindow_; }
ResultsWindow& Application::resultsWindow() { return *resultsWindow_; }

OptionsDialog& Application::optionsDialog() {
  if (!optionsDialog_) {
    optionsDialog_ = std::make_unique<OptionsDialog>(mainWindow_->httpClient(), keptProxy_);
    idleRelease_->watch(*optionsDialog_);
  }
  return *optionsDialog_;
}

AboutDialog& Application::aboutDialog() {
  if (!aboutDialog_) {
    aboutDialog_ = std::make_unique<AboutDialog>();
    idleRelease_->watch(*aboutDialog_);
  }
  return *aboutDialog_;
}

ProxySettings Application::proxySettings() {
  return optionsDialog_ ? optionsDialog_->currentSettings() : keptProxy_;
}

void Application::releaseWindows() {
  if (optionsDialog_ && !optionsDialog_->isVisible()) {
    keptProxy_ = optionsDialog_->currentSettings();
    optionsDialog_.reset();
  }
  if (aboutDialog_ && !aboutDialog_->isVisible()) aboutDialog_.reset();
  mainWindow_->releaseWidgets();
  releaseDrawingCaches();
  trimHeap();
  releaseCodeWhenSettled();
}

void Application::releaseCodeWhenSettled() {
  const bool windowsGone = !mainWindow_->hasWidgets() && !optionsDialog_ && !aboutDialog_;
  const bool helpersGone = !resultsWindow_->isRunning() && !mainWindow_->httpClient().isLoaded();
  // Once both, nothing runs until the user comes back: the code only the
  // windows and helpers' handling touched is given back too. Before then the
  // ending helpers would touch much of it again.
  if (windowsGone && helpersGone) {
    // What the helpers' handling freed since the windows went is given
    // back too, and the pages of the data files (the font caches, fonts,
    // translations) the windows read.
    trimHeap();
    releaseUnsharedCodePages();
    releaseDataFilePages();
  }
}

}  // namespace sonarix
