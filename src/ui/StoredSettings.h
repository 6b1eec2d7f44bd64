#pragma once

#include <memory>

#include "ProxySettings.h"

class QComboBox;

namespace sonarix {

class SettingsStore;

/// The start-up read, in this order: proxy reset (empty host and port, off);
/// store opened; the stored history (its first LoadedHistoryLimit lines)
/// replacing the drop-down list of searchBox (its edit text stays); proxy
/// host; proxy port; proxy flag
/// (on exactly for the stored text "True"). Throws SettingsError when a value
/// is not text: the reads after it are skipped, and proxy keeps what was read.
void readStoredSettings(std::unique_ptr<SettingsStore>& store, QComboBox& searchBox,
                        ProxySettings& proxy);

/// The exit's write, in this order: the drop-down list of searchBox as the
/// history text, then the proxy host, port and flag as given (the options
/// dialog's controls as they stand). Throws SettingsError when the store
/// cannot be written; nothing stored is then changed.
void writeStoredSettings(SettingsStore& store, const QComboBox& searchBox,
                         const ProxySettings& proxy);

}  // namespace sonarix
