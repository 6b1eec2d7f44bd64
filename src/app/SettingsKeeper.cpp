#include "SettingsKeeper.h"

#include <QScopeGuard>
#include <QStringList>

#include <utility>

#include "MainWindow.h"
#include "ProxySetup.h"
#include "SettingsStore.h"
#include "StoredSettings.h"

namespace sonarix {

SettingsKeeper::SettingsKeeper(MainWindow& window, HttpClient& http,
                               std::function<ProxySettings()> currentProxy,
                               std::function<ServiceSettings()> currentService)
    : window_(window),
      http_(http),
      currentProxy_(std::move(currentProxy)),
      currentService_(std::move(currentService)) {}

SettingsKeeper::~SettingsKeeper() = default;

void SettingsKeeper::load() {
  QStringList history;
  // The history, read first, reaches the window also when a later value fails.
  const auto handOver = qScopeGuard([this, &history] { window_.setHistory(history); });
  readStoredSettings(store_, history, loadedProxy_, loadedService_);
  // A stored proxy that is on serves the first search already.
  if (loadedProxy_.enabled) applyProxy(http_, loadedProxy_);
}

void SettingsKeeper::save() {
  if (!store_) store_ = std::make_unique<SettingsStore>();
  writeStoredSettings(*store_, window_.history(), currentProxy_(), currentService_());
}

QString SettingsKeeper::location() const {
  return store_ ? store_->location() : QString();
}

}  // namespace sonarix
