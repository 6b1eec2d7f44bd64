#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "ProxySettings.h"
#include "ServiceSettings.h"

namespace sonarix {

class HttpClient;
class MainWindow;
class SettingsStore;

/// Keeps the settings from one run to the next: the main window's history, the
/// proxy and the search service. It reads them at start-up (the history into the
/// window, the proxy and the service kept for the options dialog, the proxy set on
/// the fetch client when it is on), and the exit writes them (the history as the
/// window holds it, the proxy and the service as the options dialog does). The
/// store, once opened, is kept to the end.
class SettingsKeeper final {
 public:
  /// Takes the proxy from currentProxy, as the options dialog holds it (its controls
  /// as they stand, or what they held when it was let go, or the loaded settings
  /// before it was made), and the search service from currentService likewise.
  SettingsKeeper(MainWindow& window, HttpClient& http, std::function<ProxySettings()> currentProxy,
                 std::function<ServiceSettings()> currentService);
  ~SettingsKeeper();
  SettingsKeeper(const SettingsKeeper&) = delete;
  SettingsKeeper& operator=(const SettingsKeeper&) = delete;

  /// Opens the store and reads it (readStoredSettings). Throws SettingsError
  /// when a value is not text: what was read before it is kept all the same.
  void load();
  /// Writes the history, the proxy and the service (writeStoredSettings). Throws
  /// SettingsError when the store cannot be written; nothing stored is then changed.
  void save();

  /// Returns the proxy as load read it, for the options dialog's creation.
  const ProxySettings& loadedProxy() const { return loadedProxy_; }
  /// Returns the search service as load read it, for the options dialog's creation.
  const ServiceSettings& loadedService() const { return loadedService_; }
  /// Returns where the store is, once opened; empty before.
  QString location() const;

 private:
  MainWindow& window_;
  HttpClient& http_;
  std::function<ProxySettings()> currentProxy_;
  std::function<ServiceSettings()> currentService_;
  ProxySettings loadedProxy_;
  ServiceSettings loadedService_;
  std::unique_ptr<SettingsStore> store_;
};

}  // namespace sonarix
