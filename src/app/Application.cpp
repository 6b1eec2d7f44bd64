#include "Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QSessionManager>

#include "AboutDialog.h"
#include "BrowserClient.h"
#include "ErrorReport.h"
#include "ExitSteps.h"
#include "HttpClient.h"
#include "IdlePolicy.h"
#include "MainWindow.h"
#include "MemoryRelease.h"
#include "ModalShowing.h"
#include "OptionsDialog.h"
#include "SearchController.h"
#include "ServiceBrowser.h"
#include "ServiceSetup.h"
#include "SettingsKeeper.h"
#include "TerminationSignal.h"
#include "TrayController.h"
#include "TrayWatcher.h"
#include "Version.h"

namespace sonarix {

namespace {

void setApplicationNames() {
  // The display name follows from the application name; set on its own it would
  // be appended to every window title that does not end with it.
  QApplication::setApplicationName(QStringLiteral("Sonarix"));
  // Sets the windows' app id on Wayland, which compositor rules name, to the desktop
  // file's.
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
  runtimeDir_ = surroundings.runtimeDir;

  http_ = std::make_unique<HttpClient>(surroundings.fetchProgram, nullptr);
  http_->setObjectName(QStringLiteral("httpClient"));
  mainWindow_ = std::make_unique<MainWindow>();
  tray_ = std::make_unique<TrayController>(surroundings.trayAvailable);
  mainWindow_->setWindowIcon(tray_->idleIcon());
  browserClient_ = std::make_unique<BrowserClient>(surroundings.browserProgram);
  search_ = std::make_unique<SearchController>(*mainWindow_, *http_, *browserClient_,
                                               surroundings.resultDirectory());
  serviceBrowser_ = std::make_unique<ServiceBrowser>();
  settings_ = std::make_unique<SettingsKeeper>(
      *mainWindow_, *http_, [this] { return proxySettings(); },
      [this] { return serviceSettings(); });
  exit_ = std::make_unique<ExitSteps>(*mainWindow_, *settings_, *search_);
  memory_ = systemMemoryRelease();
  idlePolicy_ = std::make_unique<IdlePolicy>(*mainWindow_, *browserClient_, *http_, *memory_,
                                             IdlePolicy::Delays());
  connectParts();
  // SIGTERM and the session's end take the exit steps from here on, also while
  // a report of the start-up is up.
  connectSystem();

  // A stored value that cannot be read is reported with the tray icon up.
  runGuarded([this] { settings_->load(); });
  keptProxy_ = settings_->loadedProxy();
  keptService_ = settings_->loadedService();
  // An exit taken while that report was up (SIGTERM, or "Выход" from the tray
  // menu) has ended the program: nothing more comes up.
  if (exit_->exitRequested()) return;
  // A stored address that is not one is refused once at start-up, as a stored
  // port is: the built-in service is asked until the dialog accepts another.
  runGuarded([this] { useService(keptService_); });
  if (exit_->exitRequested()) return;

  // Without a notification area nothing could bring the window up: it is shown.
  if (!surroundings.trayAvailable) tray_->goWithoutTray();
}

Application::~Application() = default;

void Application::connectParts() {
  MainWindow* window = mainWindow_.get();
  TrayController* tray = tray_.get();
  ExitSteps* exit = exit_.get();

  QObject::connect(window, &MainWindow::searchRequested, search_.get(), &SearchController::start);
  QObject::connect(window, &MainWindow::busyChanged, tray, &TrayController::setBusy);
  QObject::connect(window, &MainWindow::closeRequested, exit, [window, tray, exit] {
    // With a notification area closing only hides the window. Without one the
    // window is the program: closing it is "Выход", and a failed save keeps it
    // on screen.
    runGuarded([window, tray, exit] {
      if (tray->isTrayAvailable())
        window->hide();
      else
        exit->exitProgram();
    });
  });
  QObject::connect(search_.get(), &SearchController::pageShown, window, [window, tray] {
    // The results window comes up in place of the main window. Without a
    // notification area nothing could bring the main window back once the
    // results window is closed: it stays.
    runGuarded([window, tray] {
      if (tray->isTrayAvailable()) window->hide();
    });
  });
  // A page the browser process could not open, or a browser program that could
  // not start, is the standard error report's.
  QObject::connect(
      browserClient_.get(), &BrowserClient::failed, window,
      [](const QString& message) { runGuarded([&message] { showErrorReport(message); }); });

  QObject::connect(tray, &TrayController::clicked, window, &MainWindow::toggle);
  QObject::connect(tray, &TrayController::findChosen, window, &MainWindow::showSearch);
  QObject::connect(tray, &TrayController::optionsChosen, window,
                   [this] { runGuarded([this] { showModal(optionsDialog()); }); });
  QObject::connect(tray, &TrayController::aboutChosen, window,
                   [this] { runGuarded([this] { showModal(aboutDialog()); }); });
  QObject::connect(tray, &TrayController::exitChosen, exit, &ExitSteps::exitProgram);
  QObject::connect(tray, &TrayController::wentWithoutTray, window, &MainWindow::showSearch);

  QObject::connect(exit, &ExitSteps::finished, exit, [this] {
    // Only the loop exec runs is ended: called while none runs, exit() would
    // make every event loop started later return at once. exit(), not quit():
    // quit() would first ask every visible window to close (an open options
    // dialog would run its port check) and stop at a refusal.
    if (running_) QCoreApplication::exit(0);
  });
}

void Application::connectSystem() {
  ExitSteps* exit = exit_.get();
  // The session's end and SIGTERM end the program as "Выход" does, settings
  // saved where they can be, and always: nothing may hold up a log-off.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, exit,
                   [exit](QSessionManager&) { exit->endProgram(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, exit, [exit] {
    if (!exit->exitRequested()) exit->endProgram();
  });
  runGuarded([this, exit] {
    termination_ = std::make_unique<TerminationSignal>();
    QObject::connect(termination_.get(), &TerminationSignal::received, exit,
                     &ExitSteps::endProgram);
  });

  // A notification area that comes later is the program's from then on; one
  // that goes leaves the program as one that was never there.
  if (trayWatcher_) {
    QObject::connect(trayWatcher_.get(), &TrayWatcher::appeared, tray_.get(),
                     &TrayController::adoptTray, Qt::QueuedConnection);
    QObject::connect(trayWatcher_.get(), &TrayWatcher::vanished, tray_.get(),
                     &TrayController::goWithoutTray, Qt::QueuedConnection);
  }
}

int Application::exec() {
  // An exit taken before the loop runs (from the tray menu, while a start-up
  // report is up) has ended the program already.
  if (exit_->exitRequested()) return 0;
  const QScopedValueRollback running(running_, true);
  return QApplication::exec();
}

void Application::obey(InstanceCommand command) {
  switch (command) {
    case InstanceCommand::Start:
    case InstanceCommand::Show:
      mainWindow_->showSearch();
      break;
    case InstanceCommand::Toggle:
      mainWindow_->toggle();
      break;
    case InstanceCommand::Quit:
      exit_->exitProgram();
      break;
  }
}

OptionsDialog& Application::optionsDialog() {
  if (!optionsDialog_) {
    optionsDialog_ =
        std::make_unique<OptionsDialog>(*http_, keptProxy_, keptService_, serviceBrowser_.get());
    QObject::connect(optionsDialog_.get(), &OptionsDialog::serviceAccepted, optionsDialog_.get(),
                     [this](const ServiceSettings& service) {
                       runGuarded([this, &service] { useService(service); });
                     });
    // Keeps what its controls hold for the next one.
    idlePolicy_->watch(*optionsDialog_, [this] {
      keptProxy_ = optionsDialog_->currentSettings();
      keptService_ = optionsDialog_->currentService();
      optionsDialog_.reset();
    });
  }
  return *optionsDialog_;
}

AboutDialog& Application::aboutDialog() {
  if (!aboutDialog_) {
    aboutDialog_ = std::make_unique<AboutDialog>();
    aboutDialog_->setSite(QString::fromStdString(search_->serviceAddress().authority()));
    idlePolicy_->watch(*aboutDialog_, [this] { aboutDialog_.reset(); });
  }
  return *aboutDialog_;
}

ProxySettings Application::proxySettings() const {
  return optionsDialog_ ? optionsDialog_->currentSettings() : keptProxy_;
}

ServiceSettings Application::serviceSettings() const {
  return optionsDialog_ ? optionsDialog_->currentService() : keptService_;
}

void Application::useService(const ServiceSettings& service) {
  const std::optional<ServiceAddress> address = acceptServiceAddress(service.address);
  if (!address) return;
  search_->setService(*address, service.key, runtimeDir_);
  if (aboutDialog_) aboutDialog_->setSite(QString::fromStdString(address->authority()));
}

}  // namespace sonarix
