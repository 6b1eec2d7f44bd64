#pragma once

#include <QStringList>

#include <memory>

#include "ProxySettings.h"

namespace sonarix {

class SettingsStore;

/// The start-up read, in this order: proxy reset (empty host and port, off);
/// store opened; the stored history (its first LoadedHistoryLimit lines)
/// replacing history; proxy host; proxy port; proxy flag (on exactly for the
/// stored text "True"). Throws SettingsError when a value is not text: the
/// reads after it are skipped, and proxy keeps what was read.
void readStoredSettings(std::unique_ptr<SettingsStore>& store, QStringList& history,
                        ProxySettings& proxy);

/// The exit's write, in this order: history (the query box's list) as the
/// history text, then the proxy host, port and flag as given (the options
/// dialog's controls as they stand). Throws SettingsError when the store
/// cannot be written; nothing stored is then changed.
void writeStoredSettings(SettingsStore& store, const QStringList& history,
                         const ProxySettings& proxy);

}  // namespace sonarix
