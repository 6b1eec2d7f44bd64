#include <memory>

#include "settings/Options.h"
#include "settings/SettingsStore.h"
#include "settings/StoredSettings.h"
#include "shell/Main.h"
#include "shell/MainPeers.h"
#include "ui_Main.h"

namespace sonarix {

// The last step of FormCreate: the history into the query box's list, the
// proxy into proxySettings_ for the options dialog's creation.
void TFormMain::LoadSettings() { ReadStoredSettings(store_, *ui->ComboBoxSearch, proxySettings_); }

// The first step of "Выход": the history as the list holds it, the proxy as the
// options dialog's controls hold it. A failure stops the exit there.
void TFormMain::SaveSettings() {
  if (!store_) store_ = std::make_unique<SettingsStore>();
  WriteStoredSettings(*store_, *ui->ComboBoxSearch, peers_.FormOptions().CurrentSettings());
}

}  // namespace sonarix
