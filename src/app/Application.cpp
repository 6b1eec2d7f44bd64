#include "Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include "Icons.h"
#include "OptionsDialog.h"
#include "ErrorReport.h"
#include "MainWindow.h"
#include "TerminationSignal.h"
#include "TrayWatcher.h"
#include "AboutDialog.h"
#include "ResultsWindow.h"

namespace sonarix {

namespace {

void setApplicationNames() {
  // The display name follows from the application name; set on its own it would
  // be appended to every window title that does not end with it.
  QApplication::setApplicationName(QStringLiteral("Sonarix"));
  // The windows' app id on Wayland, which compositor rules name: the desktop file's.
  QGuiApplication::setDesktopFileName(QStringLiteral("sonarix"));
  QApplication::setOrganizationName(QStringLiteral("Quillon"));
  QApplication::setApplicationVersion(QStringLiteral("0.1.2.0"));
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace

Application::Application(std::optional<MainEnvironment> environment) {
  setApplicationNames();
  if (!environment) {
    trayWatcher_ = std::make_unique<TrayWatcher>();
    environment = MainEnvironment::ofThisProcess(trayWatcher_->isTrayPresent());
  }
  const MainEnvironment surroundings = *environment;

  formMain_ = std::make_unique<MainWindow>(*this, surroundings);
  QApplication::setWindowIcon(appIcon());
  formResults_ = std::make_unique<ResultsWindow>();
  formOptions_ =
      std::make_unique<OptionsDialog>(formMain_->httpClient(), formMain_->loadedProxySettings());
  formAbout_ = std::make_unique<AboutDialog>();

  MainWindow* main = formMain_.get();
  // exit(), not quit(): quit() would first ask every visible window to close
  // (an open options dialog would run its port check) and stop at a refusal.
  QObject::connect(main, &MainWindow::closed, qApp, [] { QCoreApplication::exit(0); });
  // The session's end and SIGTERM end the program as "Выход" does, settings saved.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, main,
                   [main](QSessionManager&) { main->exitProgram(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, main, [main] {
    if (!main->exitRequested()) main->exitProgram();
  });
  runGuarded([this, main] {
    termination_ = std::make_unique<TerminationSignal>();
    QObject::connect(termination_.get(), &TerminationSignal::received, main,
                     &MainWindow::exitProgram);
  });

  // A notification area that comes later is the program's from then on.
  if (trayWatcher_)
    QObject::connect(trayWatcher_.get(), &TrayWatcher::appeared, main, &MainWindow::adoptTray);

  // Without a notification area nothing could bring the window up: show it.
  if (!surroundings.trayAvailable) main->showSearch();
}

void Application::obey(InstanceCommand command) {
  MainWindow& main = *formMain_;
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

MainWindow& Application::mainWindow() { return *formMain_; }
ResultsWindow& Application::resultsWindow() { return *formResults_; }
OptionsDialog& Application::optionsDialog() { return *formOptions_; }
AboutDialog& Application::aboutDialog() { return *formAbout_; }

}  // namespace sonarix
