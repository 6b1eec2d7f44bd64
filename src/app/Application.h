#pragma once

#include <memory>
#include <optional>

#include "ProgramEnvironment.h"
#include "ProxySettings.h"
#include "ServiceSettings.h"
#include "SingleInstance.h"

namespace sonarix {

class AboutDialog;
class BrowserClient;
class ExitSteps;
class HttpClient;
class IdlePolicy;
class MainWindow;
class MemoryRelease;
class OptionsDialog;
class SearchController;
class ServiceBrowser;
class SettingsKeeper;
class TerminationSignal;
class TrayController;
class TrayWatcher;

/// Runs the program: sets the application's names and owns its parts until the
/// end: the fetch client and the browser process's client, the main window
/// (its controls made at its first showing), the tray icon and its menu, the
/// search run, the stored settings, the exit steps, what finds the search
/// services on the home network, and the options and About dialogs, made when
/// first opened. It wires them to one another, once, here. The searches ask
/// the service the options dialog accepted last, or the stored one.
/// Its idle policy lets the windows and the helper processes go once long
/// unneeded, and then what the system takes back: the idle program holds what
/// its tray icon needs. The event loop that exec runs ends with the exit
/// steps; the session's end and SIGTERM take them too, and always end it.
class Application final {
 public:
  /// Takes this process's environment unless one is given (tests give their own).
  explicit Application(std::optional<ProgramEnvironment> environment = std::nullopt);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// Runs the event loop until the program ends; returns its exit code.
  int exec();

  /// Carries out what a start of the program asked: Start and Show show the
  /// main window, Toggle is a left click on the tray icon, Quit is "Выход".
  void obey(InstanceCommand command);

  MainWindow& mainWindow() { return *mainWindow_; }
  TrayController& tray() { return *tray_; }
  HttpClient& httpClient() { return *http_; }
  BrowserClient& browserClient() { return *browserClient_; }
  SearchController& search() { return *search_; }
  ExitSteps& exitSteps() { return *exit_; }
  OptionsDialog& optionsDialog();
  AboutDialog& aboutDialog();
  /// Returns the proxy as the options dialog holds it: its controls as they stand, or
  /// what they held when it was let go, or the loaded settings before it was made.
  ProxySettings proxySettings() const;
  /// Returns the search service as the options dialog holds it, likewise.
  ServiceSettings serviceSettings() const;

  /// Whether each dialog exists now.
  bool hasOptionsDialog() const { return optionsDialog_ != nullptr; }
  bool hasAboutDialog() const { return aboutDialog_ != nullptr; }
  /// Returns what decides when the windows and the helper processes go.
  IdlePolicy& idlePolicy() { return *idlePolicy_; }

 private:
  /// Connects what the user asks in the windows and at the tray icon to the parts that
  /// do it.
  void connectParts();
  /// Connects the session's end, SIGTERM and notification areas that come and go.
  void connectSystem();
  /// The searches from now on ask this service, and the About dialog names
  /// it; an address that is not one is refused with its message, and the
  /// service asked stays.
  void useService(const ServiceSettings& service);

  std::unique_ptr<TrayWatcher> trayWatcher_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<TrayController> tray_;
  std::unique_ptr<BrowserClient> browserClient_;
  std::unique_ptr<SearchController> search_;
  std::unique_ptr<SettingsKeeper> settings_;
  std::unique_ptr<ExitSteps> exit_;
  /// Comes before the options dialog, which uses it to its end.
  std::unique_ptr<ServiceBrowser> serviceBrowser_;
  std::unique_ptr<OptionsDialog> optionsDialog_;
  std::unique_ptr<AboutDialog> aboutDialog_;
  /// These hold the options dialog's settings while it does not exist.
  ProxySettings keptProxy_;
  ServiceSettings keptService_;
  QString runtimeDir_;
  std::unique_ptr<MemoryRelease> memory_;
  std::unique_ptr<IdlePolicy> idlePolicy_;
  std::unique_ptr<TerminationSignal> termination_;
  /// Whether exec runs the event loop.
  bool running_ = false;
};

}  // namespace sonarix
