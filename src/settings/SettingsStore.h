#pragma once

#include <QString>

#include <memory>
#include <span>

#include "StoredValues.h"

class QSettings;

namespace sonarix {

/// Keeps the program's persistent settings, per user: on Windows the registry key
/// HKEY_CURRENT_USER\Software\Quillon\Sonarix, elsewhere the file
/// Quillon/Sonarix.conf in the user's configuration directory
/// ($XDG_CONFIG_HOME, ~/.config when unset). Sections and value names are the
/// StoredValue ones; every value is text. It stays open from start-up to the end.
class SettingsStore final {
 public:
  /// Opens the store, creating it (empty) when it is missing; where it is a
  /// file, removes what saves cut short left beside it. A store that can be
  /// neither opened nor created is not reported: every read then yields its
  /// default, and a write reports its failure. So it is with a store path
  /// that names something other than a file or a directory (a FIFO, a
  /// device, a socket), which is never opened.
  SettingsStore();
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  /// Returns the stored text of value (up to a NUL character, if it holds one), or
  /// value.defaultText when it is missing. Throws SettingsError
  /// "Invalid data type for '<name>'" when the value holds something other than
  /// text (a list, a number, binary data).
  QString readString(const StoredValue& value) const;

  /// Stores the texts, replacing what the values held. Where the store is a
  /// file, all of them go in one atomic replacement of the file, which then
  /// holds the program's values only (those not given keep their stored text)
  /// and keeps the previous file's permission bits; where the file is a link,
  /// its target is replaced. A failure leaves the previous file as it was.
  /// Throws SettingsError "Failed to set data for '<name>'" naming the first
  /// value not stored.
  void writeStrings(std::span<const StoredText> texts);

  /// Returns where the store lives: the file's path, or the registry key.
  QString location() const;

 private:
  /// Replaces the program's own settings file by one that holds the texts.
  void writeFile(std::span<const StoredText> texts);
  /// Stores the texts one at a time through QSettings, where the system keeps them.
  void writeNative(std::span<const StoredText> texts);

  QString path_;
  /// Whether the store is a file of the program's own rather than the system's settings.
  bool ownFile_ = false;
  /// Reads the store; it is null while the store is not a file or a directory.
  std::unique_ptr<QSettings> settings_;
};

}  // namespace sonarix
