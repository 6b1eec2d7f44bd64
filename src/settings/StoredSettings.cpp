#include "StoredSettings.h"

#include <array>
#include <string>
#include <vector>

#include "HistoryText.h"
#include "SettingsStore.h"
#include "StoredValues.h"

namespace sonarix {

namespace {

QStringList historyItems(const QString& text) {
  QStringList items;
  for (const std::string& item : readHistoryText(text.toStdString(), LoadedHistoryLimit))
    items.append(QString::fromStdString(item));
  return items;
}

QString historyText(const QStringList& history) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(history.size()));
  for (const QString& item : history) items.push_back(item.toStdString());
  return QString::fromStdString(writeHistoryText(items));
}

}  // namespace

void readStoredSettings(std::unique_ptr<SettingsStore>& store, QStringList& history,
                        ProxySettings& proxy, ServiceSettings& service) {
  proxy = ProxySettings{};
  service = ServiceSettings{};
  store = std::make_unique<SettingsStore>();
  history = historyItems(store->readString(HistoryValue));
  proxy.host = store->readString(ProxyValue);
  proxy.port = store->readString(ProxyPortValue);
  proxy.enabled = store->readString(ProxyEnableValue) == ProxyEnabledText;
  service.address = store->readString(ServiceAddressValue);
  service.key = store->readString(ServiceKeyValue);
}

void writeStoredSettings(SettingsStore& store, const QStringList& history,
                         const ProxySettings& proxy, const ServiceSettings& service) {
  const std::array texts{
      StoredText{HistoryValue, historyText(history)},
      StoredText{ProxyValue, proxy.host},
      StoredText{ProxyPortValue, proxy.port},
      StoredText{ProxyEnableValue,
                 (proxy.enabled ? ProxyEnabledText : ProxyDisabledText).toString()},
      StoredText{ServiceAddressValue, service.address},
      StoredText{ServiceKeyValue, service.key},
  };
  store.writeStrings(texts);
}

}  // namespace sonarix
