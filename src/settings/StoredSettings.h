#pragma once

#include <QStringList>

#include <memory>

#include "ProxySettings.h"
#include "ServiceSettings.h"

namespace sonarix {

class SettingsStore;

/// Reads the settings at start-up, in this order: proxy and service reset (empty host and
/// port, off; the built-in address, no key); store opened; the stored history
/// (its first kLoadedHistoryLimit lines) replacing history; proxy host; proxy
/// port; proxy flag (on exactly for the stored text "True"); service address;
/// service key. Throws SettingsError when a value is not text: the reads after
/// it are skipped, and proxy and service keep what was read.
void readStoredSettings(std::unique_ptr<SettingsStore>& store, QStringList& history,
                        ProxySettings& proxy, ServiceSettings& service);

/// Writes the settings at exit, in this order: history (the query box's list) as the
/// history text, then the proxy host, port and flag, then the service address
/// and key, as given (the options dialog's controls as they stand). Throws
/// SettingsError when the store cannot be written; nothing stored is then changed.
void writeStoredSettings(SettingsStore& store, const QStringList& history,
                         const ProxySettings& proxy, const ServiceSettings& service);

}  // namespace sonarix
