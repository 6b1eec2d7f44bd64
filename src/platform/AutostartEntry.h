#pragma once

#include <QString>

namespace sonarix {

/// Tells whether the program starts when the user logs in, and changes that: on Linux
/// the XDG autostart entry
/// $XDG_CONFIG_HOME/autostart/sonarix.desktop (~/.config/autostart when unset),
/// on Windows the value "Sonarix" of the user's Run key. The entry itself is
/// the choice: nothing else is stored.
class AutostartEntry final {
 public:
  /// Finds the entry of the current user where it is now; it reads the environment once.
  AutostartEntry();

  /// Whether the entry is there.
  bool exists() const;
  /// Puts the entry in place, replacing what is there. Throws
  /// std::runtime_error, with the message the user is told, when it cannot.
  void create();
  /// Takes the entry away, if it is there. Throws std::runtime_error, with the
  /// message the user is told, when it cannot.
  void remove();

  /// Returns where the entry is: the file's path, or the registry value.
  const QString& location() const { return location_; }

 private:
  QString location_;
};

}  // namespace sonarix
