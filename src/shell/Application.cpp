#include "shell/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include "Icons.h"
#include "settings/Options.h"
#include "shell/ErrorReport.h"
#include "shell/Main.h"
#include "shell/TerminationSignal.h"
#include "windows/About.h"
#include "windows/Results.h"

namespace sonarix {

namespace {

void SetApplicationNames() {
  // The display name follows from the application name; set on its own it would
  // be appended to every window title that does not end with it.
  QApplication::setApplicationName(QStringLiteral("Sonarix"));
  QApplication::setOrganizationName(QStringLiteral("Quillon"));
  QApplication::setApplicationVersion(QStringLiteral("0.1.2.0"));
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace

Application::Application(std::optional<MainEnvironment> environment) {
  SetApplicationNames();
  const MainEnvironment surroundings = environment.value_or(MainEnvironment::OfThisProcess());

  formMain_ = std::make_unique<TFormMain>(*this, surroundings);
  QApplication::setWindowIcon(AppIcon());
  formResults_ = std::make_unique<TFormResults>();
  formOptions_ =
      std::make_unique<TFormOptions>(formMain_->NMHTTPMain(), formMain_->LoadedProxySettings());
  formAbout_ = std::make_unique<TFormAbout>();

  TFormMain* main = formMain_.get();
  // exit(), not quit(): quit() would first ask every visible window to close
  // (an open options dialog would run its port check) and stop at a refusal.
  QObject::connect(main, &TFormMain::Closed, qApp, [] { QCoreApplication::exit(0); });
  // The session's end and SIGTERM end the program as "Выход" does, settings saved.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, main,
                   [main](QSessionManager&) { main->MExitClick(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, main, [main] {
    if (!main->ExitRequested()) main->MExitClick();
  });
  RunGuarded([this, main] {
    termination_ = std::make_unique<TerminationSignal>();
    QObject::connect(termination_.get(), &TerminationSignal::Received, main,
                     &TFormMain::MExitClick);
  });

  // Without a notification area nothing could bring the window up: show it.
  if (!surroundings.trayAvailable) main->MFindClick();
}

Application::~Application() = default;

TFormMain& Application::FormMain() { return *formMain_; }
TFormResults& Application::FormResults() { return *formResults_; }
TFormOptions& Application::FormOptions() { return *formOptions_; }
TFormAbout& Application::FormAbout() { return *formAbout_; }

}  // namespace sonarix
