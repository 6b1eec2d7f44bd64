#include <memory>

#include "MainPeers.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "SettingsStore.h"
#include "StoredSettings.h"
#include "ui_MainWindow.h"

namespace sonarix {

// The last step of startUp: the history into the query box's list, the
// proxy into proxySettings_ for the options dialog's creation.
void MainWindow::loadSettings() { readStoredSettings(store_, *ui->searchBox, proxySettings_); }

// The first step of "Выход": the history as the list holds it, the proxy as the
// options dialog's controls hold it. A failure stops the exit there.
void MainWindow::saveSettings() {
  if (!store_) store_ = std::make_unique<SettingsStore>();
  writeStoredSettings(*store_, *ui->searchBox, peers_.optionsDialog().currentSettings());
}

}  // namespace sonarix
