#pragma once

#include <memory>
#include <optional>

#include "MainPeers.h"
#include "ProgramEnvironment.h"
#include "SingleInstance.h"

namespace sonarix {

class IdleRelease;
class MainWindow;
class TerminationSignal;
class TrayWatcher;

/// The program: sets the application's names, creates the main window (its
/// controls made at its first showing) and the results window hidden, and the
/// options and About dialogs when first opened, and owns them until the end.
/// Once everything has long been hidden the dialogs and the main window's
/// controls go, with what Qt kept for drawing them (the list of installed
/// fonts among it), and the heap is trimmed; once the helper processes have
/// ended too, so do the pages of code only this process used and its hold on
/// the data files it read: the idle program holds what its tray icon needs. The event loop ends when the main window's close is allowed;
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
  ProxySettings proxySettings() override;

  /// Whether each dialog exists now.
  bool hasOptionsDialog() const { return optionsDialog_ != nullptr; }
  bool hasAboutDialog() const { return aboutDialog_ != nullptr; }
  /// What tells when the widgets may go.
  IdleRelease& idleRelease() { return *idleRelease_; }

  /// Lets the hidden dialogs and the main window's controls go (what they hold
  /// kept for the next showing), with the fonts and pictures Qt keeps for
  /// drawing them, and gives the freed memory back to the system.
  void releaseWindows();

 private:
  /// Once the windows have been let go and no helper process runs, trims the
  /// heap again, gives the pages of code and read-only files only this process
  /// maps back to the system and lets go of its hold on the pages of the data
  /// files it read (font caches, fonts, translations) that others map too.
  void releaseCodeWhenSettled();

  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<ResultsWindow> resultsWindow_;
  std::unique_ptr<OptionsDialog> optionsDialog_;
  std::unique_ptr<AboutDialog> aboutDialog_;
  /// The options dialog's settings while it does not exist.
  ProxySettings keptProxy_;
  std::unique_ptr<IdleRelease> idleRelease_;
  std::unique_ptr<TerminationSignal> termination_;
  std::unique_ptr<TrayWatcher> trayWatcher_;
};

}  // namespace sonarix
