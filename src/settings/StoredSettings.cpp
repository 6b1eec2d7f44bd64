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
  for (const std::string& item : readHistoryText(text.toStdString(), kLoadedHistoryLimit))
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
  history = historyItems(store->readString(kHistoryValue));
  proxy.host = store->readString(kProxyValue);
  proxy.port = store->readString(kProxyPortValue);
  proxy.enabled = store->readString(kProxyEnableValue) == kProxyEnabledText;
  service.address = store->readString(kServiceAddressValue);
  service.key = store->readString(kServiceKeyValue);
}

void writeStoredSettings(SettingsStore& store, const QStringList& history,
                         const ProxySettings& proxy, const ServiceSettings& service) {
  const std::array texts{
      StoredText{kHistoryValue, historyText(history)},
      StoredText{kProxyValue, proxy.host},
      StoredText{kProxyPortValue, proxy.port},
      StoredText{kProxyEnableValue,
                 (proxy.enabled ? kProxyEnabledText : kProxyDisabledText).toString()},
      StoredText{kServiceAddressValue, service.address},
      StoredText{kServiceKeyValue, service.key},
  };
  store.writeStrings(texts);
}

}  // namespace sonarix
