#pragma once

#include <memory>
#include <optional>

#include "MainPeers.h"
#include "ProgramEnvironment.h"
#include "SingleInstance.h"

namespace sonarix {

class MainWindow;
class TerminationSignal;
class TrayWatcher;

/// The program: sets the application's names, creates the four windows hidden
/// in the order mainWindow, resultsWindow, optionsDialog, aboutDialog and owns them
/// until the end. The event loop ends when the main window's close is allowed;
/// the session's end and SIGTERM take the exit steps of "Выход" and always end it.
class Application final : public MainPeers {
 public:
  /// environment: this process's unless given (tests give their own).
  explicit Application(std::optional<ProgramEnvironment> environment = std::nullopt);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// Carries out what a start of the program asked: Start and Show show the
  /// main window, Toggle is a left click on the tray icon, Quit is "Выход".
  void obey(InstanceCommand command);

  MainWindow& mainWindow();
  ResultsWindow& resultsWindow() override;
  OptionsDialog& optionsDialog() override;
  AboutDialog& aboutDialog() override;

 private:
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<ResultsWindow> resultsWindow_;
  std::unique_ptr<OptionsDialog> optionsDialog_;
  std::unique_ptr<AboutDialog> aboutDialog_;
  std::unique_ptr<TerminationSignal> termination_;
  std::unique_ptr<TrayWatcher> trayWatcher_;
};

}  // namespace sonarix
