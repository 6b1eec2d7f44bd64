#include <memory>

#include "MainPeers.h"
#include "MainWindow.h"
#include "SettingsStore.h"
#include "StoredSettings.h"

namespace sonarix {

// The last step of startUp, before the controls exist: the history kept for
// the query box's list, the proxy into proxySettings_ for the options dialog.
void MainWindow::loadSettings() { readStoredSettings(store_, form_.history, proxySettings_); }

// The first step of "Выход": the history as the list holds it, the proxy as the
// options dialog's controls hold it. A failure stops the exit there.
void MainWindow::saveSettings() {
  if (!store_) store_ = std::make_unique<SettingsStore>();
  writeStoredSettings(*store_, history(), peers_.proxySettings());
}

}  // namespace sonarix
