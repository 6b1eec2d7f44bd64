#include "settings/StoredSettings.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "settings/HistoryText.h"
#include "settings/SettingsStore.h"
#include "settings/StoredValues.h"

namespace sonarix {

namespace {

// Replaces the drop-down items only: the edit field keeps its text. The
// combo's own signals stay quiet, since text and state end as they began.
void ReplaceHistoryItems(QComboBox& combo, const QStringList& items) {
  const QSignalBlocker quiet(combo);
  const QString text = combo.currentText();
  combo.clear();
  combo.addItems(items);
  combo.setCurrentIndex(-1);
  combo.setEditText(text);
}

QStringList HistoryItems(const QString& text) {
  QStringList items;
  for (const std::string& item : ReadHistoryText(text.toStdString(), LoadedHistoryLimit))
    items.append(QString::fromStdString(item));
  return items;
}

QString HistoryText(const QComboBox& combo) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(combo.count()));
  for (int i = 0; i < combo.count(); ++i) items.push_back(combo.itemText(i).toStdString());
  return QString::fromStdString(WriteHistoryText(items));
}

}  // namespace

void ReadStoredSettings(std::unique_ptr<SettingsStore>& store, QComboBox& ComboBoxSearch,
                        ProxySettings& proxy) {
  proxy = ProxySettings{};
  store = std::make_unique<SettingsStore>();
  ReplaceHistoryItems(ComboBoxSearch, HistoryItems(store->ReadString(HistoryValue)));
  proxy.host = store->ReadString(ProxyValue);
  proxy.port = store->ReadString(ProxyPortValue);
  proxy.enabled = store->ReadString(ProxyEnableValue) == ProxyEnabledText;
}

void WriteStoredSettings(SettingsStore& store, const QComboBox& ComboBoxSearch,
                         const ProxySettings& proxy) {
  const std::array texts{
      StoredText{HistoryValue, HistoryText(ComboBoxSearch)},
      StoredText{ProxyValue, proxy.host},
      StoredText{ProxyPortValue, proxy.port},
      StoredText{ProxyEnableValue,
                 (proxy.enabled ? ProxyEnabledText : ProxyDisabledText).toString()},
  };
  store.WriteStrings(texts);
}

}  // namespace sonarix
