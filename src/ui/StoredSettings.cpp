#include "StoredSettings.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "HistoryText.h"
#include "SettingsStore.h"
#include "StoredValues.h"

namespace sonarix {

namespace {

// Replaces the drop-down items only: the edit field keeps its text. The
// combo's own signals stay quiet, since text and state end as they began.
void replaceHistoryItems(QComboBox& combo, const QStringList& items) {
  const QSignalBlocker quiet(combo);
  const QString text = combo.currentText();
  combo.clear();
  combo.addItems(items);
  combo.setCurrentIndex(-1);
  combo.setEditText(text);
}

QStringList historyItems(const QString& text) {
  QStringList items;
  for (const std::string& item : readHistoryText(text.toStdString(), LoadedHistoryLimit))
    items.append(QString::fromStdString(item));
  return items;
}

QString historyText(const QComboBox& combo) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(combo.count()));
  for (int i = 0; i < combo.count(); ++i) items.push_back(combo.itemText(i).toStdString());
  return QString::fromStdString(writeHistoryText(items));
}

}  // namespace

void readStoredSettings(std::unique_ptr<SettingsStore>& store, QComboBox& searchBox,
                        ProxySettings& proxy) {
  proxy = ProxySettings{};
  store = std::make_unique<SettingsStore>();
  replaceHistoryItems(searchBox, historyItems(store->readString(HistoryValue)));
  proxy.host = store->readString(ProxyValue);
  proxy.port = store->readString(ProxyPortValue);
  proxy.enabled = store->readString(ProxyEnableValue) == ProxyEnabledText;
}

void writeStoredSettings(SettingsStore& store, const QComboBox& searchBox,
                         const ProxySettings& proxy) {
  const std::array texts{
      StoredText{HistoryValue, historyText(searchBox)},
      StoredText{ProxyValue, proxy.host},
      StoredText{ProxyPortValue, proxy.port},
      StoredText{ProxyEnableValue,
                 (proxy.enabled ? ProxyEnabledText : ProxyDisabledText).toString()},
  };
  store.writeStrings(texts);
}

}  // namespace sonarix
